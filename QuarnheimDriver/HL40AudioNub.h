// The audio nub of the board driver: the interfaces the audio driver captures and plays through.
#pragma once

#include <DriverHelpers/AudioNub.h>

// Gives the audio driver access to the board through the generic audio nub class, so a client
// needs no knowledge of the board driver. The nub holds one pointer to that driver, for which this
// forward declaration is enough.
class com_velnor_kdt_HL40Driver;

class com_velnor_kdt_HL40AudioNub : public com_velnor_kdt_AudioNub {
    OSDeclareDefaultStructors(com_velnor_kdt_HL40AudioNub)

public:
    bool init(OSDictionary* dictionary = nullptr) override;
    // Succeeds only once the board driver is known, and registers the service as its last step.
    bool start(IOService* provider) override;

    // This getter and those below return the board's own pointers and take no reference for the
    // caller.
    com_velnor_kdt_DriverHelpers::AudioInputInterface* getAudioInputInterfacePointer() const override;
    com_velnor_kdt_DriverHelpers::AudioOutputInterface* getAudioOutputInterfacePointer() const override;
    com_velnor_kdt_DriverHelpers::AudioWriteDMAInterface* getAudioWriteDMAInterfacePointer() const override;
    com_velnor_kdt_DriverHelpers::AudioReadDMAInterface* getAudioReadDMAInterfacePointer() const override;
    com_velnor_kdt_DriverHelpers::MemoryManagerInterface* getMemoryManagerInterfacePointer() const override;
    com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface* getGeneralPurposeDMAInterface() const override;
    com_velnor_kdt_DriverHelpers::VideoOutputControllerInterface* getVideoOutputControllerInterface() const override;
    com_velnor_kdt_DriverHelpers::VideoInputControllerInterface* getVideoInputControllerInterface() const override;
    com_velnor_kdt_DriverHelpers::ClockInterface* getClockInterface() const override;
    com_velnor_kdt_DriverHelpers::GPIOAccessInterface* getGPIOInterface() const override;
    com_velnor_kdt_DriverHelpers::ExclusiveAccessInterface* getExclusiveAccessInterface() const override;

private:
    // Null from init until start sets it.
    com_velnor_kdt_HL40Driver* m_driver;
};
