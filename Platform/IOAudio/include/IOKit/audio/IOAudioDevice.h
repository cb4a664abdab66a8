// An audio device: the service a driver publishes for a sound card, naming it and owning its engines.
#pragma once

#include <IOKit/IOService.h>
#include <IOKit/audio/IOAudioTypes.h>

class IOAudioEngine;
class OSArray;

class IOAudioDevice : public IOService {
    OSDeclareDefaultStructors(IOAudioDevice);

public:
    bool init(OSDictionary* properties = nullptr) override;
    // Runs initHardware; false stops the device.
    bool start(IOService* provider) override;
    void stop(IOService* provider) override;
    virtual bool initHardware(IOService* provider);

    void setDeviceName(const char* name);
    void setDeviceShortName(const char* name);
    void setManufacturerName(const char* name);
    void setDeviceTransportType(UInt32 type);
    void setDeviceCanBeDefault(UInt32 defaultFlags);

    // Attaches and starts the engine (its initHardware runs); a failure leaves the device without it.
    virtual IOReturn activateAudioEngine(IOAudioEngine* engine);
    unsigned int getAudioEngineCount() const;
    IOAudioEngine* getAudioEngine(unsigned int index) const;

    // A registered device by its device name, retained for the caller; null when none.
    static IOAudioDevice* copyDeviceWithName(const char* name);

protected:
    void free() override;

private:
    void setStringProperty(const char* key, const char* value);

    OSArray* m_engines;
};
