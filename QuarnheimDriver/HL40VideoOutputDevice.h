// The video output nub of the board driver: the interfaces the video output driver plays through.
#pragma once

#include <DriverHelpers/VideoOutputDevice.h>

// The playback counterpart of the video input nub: it adds audio output, audio read DMA, GPIO and
// audio exclusive access, and leaves out the capture interfaces. All of them are reached through
// one driver pointer that start obtains.
class com_velnor_kdt_HL40Driver;

class com_velnor_kdt_HL40VideoOutputDevice : public com_velnor_kdt_VideoOutputDevice {
    OSDeclareDefaultStructors(com_velnor_kdt_HL40VideoOutputDevice)

public:
    bool init(OSDictionary* dictionary = nullptr) override;
    bool start(IOService* provider) override;

    com_velnor_kdt_DriverHelpers::ClockInterface* getClockInterface() const override;
    com_velnor_kdt_DriverHelpers::VideoOutputControllerInterface* getVideoOutputControllerInterface() const override;
    com_velnor_kdt_DriverHelpers::MemoryManagerInterface* getMemoryManagerInterface() const override;
    com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface* getGeneralPurposeDMAInterface() const override;
    // Null while the engine is reserved, so the result has to be tested before use.
    com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* getMainReadDMAInterface() const override;
    com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* getSecondaryReadDMAInterface() const override;
    com_velnor_kdt_DriverHelpers::ScalerInterface* getScalerInterface() const override;
    com_velnor_kdt_DriverHelpers::ExclusiveAccessInterface* getExclusiveAccessInterface() const override;
    // Read from a different field than the video exclusive access, so neither stands in for the
    // other.
    com_velnor_kdt_DriverHelpers::ExclusiveAccessInterface* getAudioExclusiveAccessInterface() const override;
    com_velnor_kdt_DriverHelpers::AudioOutputInterface* getAudioOutputInterfacePointer() const override;
    com_velnor_kdt_DriverHelpers::AudioReadDMAInterface* getAudioReadDMAInterfacePointer() const override;
    com_velnor_kdt_DriverHelpers::GPIOAccessInterface* getGPIOInterface() const override;

private:
    // Set through startBoardNub and null before that; no accessor checks it.
    com_velnor_kdt_HL40Driver* m_driver;
};
