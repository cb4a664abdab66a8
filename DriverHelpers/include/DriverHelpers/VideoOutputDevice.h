// Video output nub: the interfaces the video output driver plays through.
#pragma once

#include <IOKit/IOService.h>

#include <DriverHelpers/AudioOutputInterface.h>
#include <DriverHelpers/AudioReadDMAInterface.h>
#include <DriverHelpers/ClockInterface.h>
#include <DriverHelpers/ExclusiveAccessInterface.h>
#include <DriverHelpers/GPIOAccessInterface.h>
#include <DriverHelpers/GeneralPurposeDMAInterface.h>
#include <DriverHelpers/MemoryManagerInterface.h>
#include <DriverHelpers/ScalerInterface.h>
#include <DriverHelpers/VideoOutputControllerInterface.h>
#include <DriverHelpers/VideoReadDMAInterface.h>

// Accessors return objects the board driver owns, valid until it stops.
class com_velnor_kdt_VideoOutputDevice : public IOService {
    // The class stays abstract, so the metaclass cannot instantiate it; the board's nub derives
    // from it and supplies each accessor.
    OSDeclareAbstractStructors(com_velnor_kdt_VideoOutputDevice)

public:
    virtual com_velnor_kdt_DriverHelpers::ClockInterface* getClockInterface() const = 0;
    // The controller keeps a single start-of-video callback, so registering one through this
    // pointer displaces whichever was registered before.
    virtual com_velnor_kdt_DriverHelpers::VideoOutputControllerInterface* getVideoOutputControllerInterface() const = 0;
    virtual com_velnor_kdt_DriverHelpers::MemoryManagerInterface* getMemoryManagerInterface() const = 0;
    virtual com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface* getGeneralPurposeDMAInterface() const = 0;
    // NULL while the codec holds the read engines.
    virtual com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* getMainReadDMAInterface() const = 0;
    // One-shot playback with sendAsynchReadCommand works on this engine and not on the main one.
    // Addresses given to sendReadCommand must be 128-byte aligned on either.
    virtual com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* getSecondaryReadDMAInterface() const = 0;
    // Request ids count up from 0, so 0 is a valid id and only -1 means refused. The scaler
    // accepts 4-byte aligned destinations, but a buffer that a read engine will play afterwards
    // needs that engine's 128-byte alignment.
    virtual com_velnor_kdt_DriverHelpers::ScalerInterface* getScalerInterface() const = 0;
    // The video token.
    virtual com_velnor_kdt_DriverHelpers::ExclusiveAccessInterface* getExclusiveAccessInterface() const = 0;
    // The audio token.
    virtual com_velnor_kdt_DriverHelpers::ExclusiveAccessInterface* getAudioExclusiveAccessInterface() const = 0;
    virtual com_velnor_kdt_DriverHelpers::AudioOutputInterface* getAudioOutputInterfacePointer() const = 0;
    virtual com_velnor_kdt_DriverHelpers::AudioReadDMAInterface* getAudioReadDMAInterfacePointer() const = 0;
    virtual com_velnor_kdt_DriverHelpers::GPIOAccessInterface* getGPIOInterface() const = 0;
};
