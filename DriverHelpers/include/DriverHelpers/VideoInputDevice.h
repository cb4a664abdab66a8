// Video input nub: the interfaces the video input driver captures through.
#pragma once

#include <IOKit/IOService.h>

#include <DriverHelpers/ClockInterface.h>
#include <DriverHelpers/ExclusiveAccessInterface.h>
#include <DriverHelpers/GeneralPurposeDMAInterface.h>
#include <DriverHelpers/MemoryManagerInterface.h>
#include <DriverHelpers/ScalerInterface.h>
#include <DriverHelpers/TimecodeCaptureControllerInterface.h>
#include <DriverHelpers/VideoInputControllerInterface.h>
#include <DriverHelpers/VideoOutputControllerInterface.h>
#include <DriverHelpers/VideoReadDMAInterface.h>
#include <DriverHelpers/VideoWriteDMAInterface.h>

// Accessors return objects the board driver owns, valid until it stops.
class com_velnor_kdt_VideoInputDevice : public IOService {
    // Abstract structors leave the metaclass unable to create an instance, so a concrete subclass
    // has to implement the accessors below before a nub can exist.
    OSDeclareAbstractStructors(com_velnor_kdt_VideoInputDevice)

public:
    virtual com_velnor_kdt_DriverHelpers::ClockInterface* getClockInterface() const = 0;
    virtual com_velnor_kdt_DriverHelpers::VideoOutputControllerInterface* getVideoOutputControllerInterface() const = 0;
    // Its first audio time stamp gates delivery: 0xFFFFFFFF holds back the captured frames until
    // audio starts, 0 lets them all through.
    virtual com_velnor_kdt_DriverHelpers::VideoInputControllerInterface* getVideoInputControllerInterface() const = 0;
    virtual com_velnor_kdt_DriverHelpers::MemoryManagerInterface* getMemoryManagerInterface() const = 0;
    virtual com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface* getGeneralPurposeDMAInterface() const = 0;
    // NULL while the codec holds the read engines.
    virtual com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* getMainReadDMAInterface() const = 0;
    // Single fields or frames sent with sendAsynchReadCommand have to go through this engine,
    // since the main one does not implement that call.
    virtual com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* getSecondaryReadDMAInterface() const = 0;
    virtual com_velnor_kdt_DriverHelpers::VideoWriteDMAInterface* getvideoWriteDMAInterface() const = 0;
    // Plan with prepareScalerRequest, then queue the result. When it sets *secondFieldNeeded, one
    // conversion takes two requests, the second prepared with isFirstField 0.
    virtual com_velnor_kdt_DriverHelpers::ScalerInterface* getScalerInterface() const = 0;
    // The video token.
    virtual com_velnor_kdt_DriverHelpers::ExclusiveAccessInterface* getExclusiveAccessInterface() const = 0;
    // The flag tells a missing timecode from a genuine all-zero one, because a reader without
    // timecode gives 0 words too.
    virtual com_velnor_kdt_DriverHelpers::TimecodeCaptureControllerInterface* getTimecodeCaptureInteface() const = 0;
};
