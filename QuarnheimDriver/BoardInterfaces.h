// The board's controllers and engines as the nubs hand them out and the interrupt fan-out reaches them.
#pragma once

#include <DriverHelpers/AudioInputInterface.h>
#include <DriverHelpers/AudioOutputInterface.h>
#include <DriverHelpers/AudioReadDMAInterface.h>
#include <DriverHelpers/AudioWriteDMAInterface.h>
#include <DriverHelpers/AvcCodecInterface.h>
#include <DriverHelpers/ClockInterface.h>
#include <DriverHelpers/ExclusiveAccessInterface.h>
#include <DriverHelpers/GPIOAccessInterface.h>
#include <DriverHelpers/GeneralPurposeDMAInterface.h>
#include <DriverHelpers/MemoryManagerInterface.h>
#include <DriverHelpers/RGBLookupInterface.h>
#include <DriverHelpers/RS422Interface.h>
#include <DriverHelpers/ScalerInterface.h>
#include <DriverHelpers/TimecodeCaptureControllerInterface.h>
#include <DriverHelpers/VideoInputControllerInterface.h>
#include <DriverHelpers/VideoOutputControllerInterface.h>
#include <DriverHelpers/VideoReadDMAInterface.h>
#include <DriverHelpers/VideoWriteDMAInterface.h>

namespace com_velnor_kdt_Quarnheim {

// Filled by the full driver's start-up with the objects it brought up; a part the board does not have (or that
// this driver does not build) stays null, and whoever asks for it gets null.
struct BoardInterfaces {
    com_velnor_kdt_DriverHelpers::ClockInterface* clock = nullptr;
    com_velnor_kdt_DriverHelpers::VideoOutputControllerInterface* videoOutputController = nullptr;
    com_velnor_kdt_DriverHelpers::VideoInputControllerInterface* videoInputController = nullptr;
    com_velnor_kdt_DriverHelpers::MemoryManagerInterface* memoryManager = nullptr;
    com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface* generalPurposeDMA = nullptr;
    com_velnor_kdt_DriverHelpers::ScalerInterface* scaler = nullptr;
    com_velnor_kdt_DriverHelpers::ExclusiveAccessInterface* videoExclusiveAccess = nullptr;
    com_velnor_kdt_DriverHelpers::ExclusiveAccessInterface* audioExclusiveAccess = nullptr;
    com_velnor_kdt_DriverHelpers::AudioInputInterface* audioInputController = nullptr;
    com_velnor_kdt_DriverHelpers::AudioOutputInterface* audioOutputController = nullptr;
    com_velnor_kdt_DriverHelpers::AudioReadDMAInterface* audioReadDMA = nullptr;
    com_velnor_kdt_DriverHelpers::AudioWriteDMAInterface* audioWriteDMA = nullptr;
    com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* mainReadDMA = nullptr;
    com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* secondaryReadDMA = nullptr;
    com_velnor_kdt_DriverHelpers::VideoWriteDMAInterface* videoWriteDMA = nullptr;
    com_velnor_kdt_DriverHelpers::TimecodeCaptureControllerInterface* timecodeController = nullptr;
    com_velnor_kdt_DriverHelpers::GPIOAccessInterface* gpio = nullptr;
    com_velnor_kdt_DriverHelpers::RS422Interface* rs422 = nullptr;
    com_velnor_kdt_DriverHelpers::RGBLookupInterface* rgbLookupController = nullptr;
    com_velnor_kdt_DriverHelpers::AvcCodecInterface* avcCodec = nullptr;
};

}  // namespace com_velnor_kdt_Quarnheim
