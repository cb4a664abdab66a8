// The box as a sound device of the audio family: it takes the audio nub's interfaces, makes the capture and
// playback engines with their controls, and runs them on the board's work loop.
#pragma once

#include <IOKit/audio/IOAudioDevice.h>

#include <DriverHelpers/AudioNub.h>

// Holds the board interfaces that the audio engines share and hands them out through plain
// accessors. initHardware fills the pointers once from the nub, before createAudioEngine runs, and
// the engines then read them through the device they were given. The private helpers are steps of
// initHardware and createAudioEngine that report failure by returning false.
class IOAudioControl;

class com_velnor_kdt_AudioDevice : public IOAudioDevice {
    OSDeclareDefaultStructors(com_velnor_kdt_AudioDevice);

public:
    // The device and its engines run on the provider's loop, which serialises them with the other
    // work done there.
    IOWorkLoop* getWorkLoop() const override;
    bool initHardware(IOService* provider) override;
    virtual bool createAudioEngine();

    // An engine's description: the product's name and `suffix`, cut to 63 characters; none without a name.
    void describeEngine(IOAudioEngine* engine, const char* suffix) const;
    void muteAllChannels();
    void unMuteAllChannels();
    // Static because the family calls it through a plain function pointer; the device is passed
    // along as `target`.
    static IOReturn volumeChangeHandler(OSObject* target, IOAudioControl* control, SInt32 oldValue, SInt32 newValue);

    com_velnor_kdt_DriverHelpers::AudioInputInterface* audioInput() const { return m_audioInput; }
    com_velnor_kdt_DriverHelpers::AudioOutputInterface* audioOutput() const { return m_audioOutput; }
    com_velnor_kdt_DriverHelpers::AudioWriteDMAInterface* writeDma() const { return m_writeDma; }
    com_velnor_kdt_DriverHelpers::AudioReadDMAInterface* readDma() const { return m_readDma; }
    com_velnor_kdt_DriverHelpers::MemoryManagerInterface* memoryManager() const { return m_memoryManager; }
    com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface* gpDma() const { return m_gpDma; }
    com_velnor_kdt_DriverHelpers::VideoOutputControllerInterface* videoOutput() const { return m_videoOutput; }
    com_velnor_kdt_DriverHelpers::VideoInputControllerInterface* videoInput() const { return m_videoInput; }
    com_velnor_kdt_DriverHelpers::ClockInterface* clock() const { return m_clock; }
    // May be null: start-up does not insist on this interface, so callers must test it.
    com_velnor_kdt_DriverHelpers::ExclusiveAccessInterface* exclusiveAccess() const { return m_exclusiveAccess; }
    com_velnor_kdt_AudioNub* nub() const { return m_nub; }

protected:
    void free() override;

private:
    // Logs, stops the base class and returns false.
    bool fail(IOService* provider, const char* format);
    // Publishes one string property of the provider on this device under the same key.
    bool copyKey(IOService* provider, const char* key, const char* missing, const char* unsettable);
    void fetchInterfaces();
    bool createControls(IOAudioEngine* capture, IOAudioEngine* playback);

    // The interface pointers are borrowed from the nub: this class neither retains nor releases
    // them.
    com_velnor_kdt_DriverHelpers::AudioInputInterface* m_audioInput;
    com_velnor_kdt_DriverHelpers::AudioOutputInterface* m_audioOutput;
    com_velnor_kdt_DriverHelpers::AudioWriteDMAInterface* m_writeDma;
    com_velnor_kdt_DriverHelpers::AudioReadDMAInterface* m_readDma;
    com_velnor_kdt_DriverHelpers::MemoryManagerInterface* m_memoryManager;
    com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface* m_gpDma;
    com_velnor_kdt_DriverHelpers::VideoOutputControllerInterface* m_videoOutput;
    com_velnor_kdt_DriverHelpers::VideoInputControllerInterface* m_videoInput;
    com_velnor_kdt_DriverHelpers::ClockInterface* m_clock;
    com_velnor_kdt_DriverHelpers::GPIOAccessInterface* m_gpio;
    com_velnor_kdt_DriverHelpers::ExclusiveAccessInterface* m_exclusiveAccess;
    com_velnor_kdt_AudioNub* m_nub;
    // The same object as m_nub, kept as its base type for getWorkLoop; set only after the nub's
    // cast has succeeded.
    IOService* m_provider;
};
