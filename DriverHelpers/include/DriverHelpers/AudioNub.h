// Audio nub: the interfaces the audio driver captures and plays through.
#pragma once

#include <IOKit/IOService.h>

#include <DriverHelpers/AudioInputInterface.h>
#include <DriverHelpers/AudioOutputInterface.h>
#include <DriverHelpers/AudioReadDMAInterface.h>
#include <DriverHelpers/AudioWriteDMAInterface.h>
#include <DriverHelpers/ClockInterface.h>
#include <DriverHelpers/ExclusiveAccessInterface.h>
#include <DriverHelpers/GPIOAccessInterface.h>
#include <DriverHelpers/GeneralPurposeDMAInterface.h>
#include <DriverHelpers/MemoryManagerInterface.h>
#include <DriverHelpers/VideoInputControllerInterface.h>
#include <DriverHelpers/VideoOutputControllerInterface.h>

// Accessors return objects the board driver owns, valid until it stops.
class com_velnor_kdt_AudioNub : public IOService {
    // The abstract form of the macro is needed because the pure virtual accessors leave this class
    // without instances of its own; a concrete subclass has to implement them all.
    OSDeclareAbstractStructors(com_velnor_kdt_AudioNub)

public:
    virtual com_velnor_kdt_DriverHelpers::AudioInputInterface* getAudioInputInterfacePointer() const = 0;
    // Its mute call remembers the earlier state, so a channel muted beforehand is still muted
    // after unMuteAllChannels.
    virtual com_velnor_kdt_DriverHelpers::AudioOutputInterface* getAudioOutputInterfacePointer() const = 0;
    // Write and read are named from the board's side: the write engine stores captured audio in
    // memory, and the read engine fetches audio for playback.
    virtual com_velnor_kdt_DriverHelpers::AudioWriteDMAInterface* getAudioWriteDMAInterfacePointer() const = 0;
    virtual com_velnor_kdt_DriverHelpers::AudioReadDMAInterface* getAudioReadDMAInterfacePointer() const = 0;
    virtual com_velnor_kdt_DriverHelpers::MemoryManagerInterface* getMemoryManagerInterfacePointer() const = 0;
    virtual com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface* getGeneralPurposeDMAInterface() const = 0;
    virtual com_velnor_kdt_DriverHelpers::VideoOutputControllerInterface* getVideoOutputControllerInterface() const = 0;
    // Time stamps from the audio write engine use the units of the video write engine, so captured
    // audio and video can be compared directly.
    virtual com_velnor_kdt_DriverHelpers::VideoInputControllerInterface* getVideoInputControllerInterface() const = 0;
    // The same interface type that the clock driver exposes to user space.
    virtual com_velnor_kdt_DriverHelpers::ClockInterface* getClockInterface() const = 0;
    virtual com_velnor_kdt_DriverHelpers::GPIOAccessInterface* getGPIOInterface() const = 0;
    // The audio token, the same object as the video output nub's.
    virtual com_velnor_kdt_DriverHelpers::ExclusiveAccessInterface* getExclusiveAccessInterface() const = 0;
};
