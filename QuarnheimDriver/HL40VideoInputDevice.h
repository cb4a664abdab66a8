// The video input nub of the board driver: the interfaces the video input driver captures through.
#pragma once

#include <DriverHelpers/VideoInputDevice.h>

// Declares the nub that gives the capture side its view of the board: each interface override
// answers from the driver held in m_driver, so one successful start makes the whole set usable.
class com_velnor_kdt_HL40Driver;

class com_velnor_kdt_HL40VideoInputDevice : public com_velnor_kdt_VideoInputDevice {
    OSDeclareDefaultStructors(com_velnor_kdt_HL40VideoInputDevice)

public:
    bool init(OSDictionary* dictionary = nullptr) override;
    bool start(IOService* provider) override;

    com_velnor_kdt_DriverHelpers::ClockInterface* getClockInterface() const override;
    com_velnor_kdt_DriverHelpers::VideoOutputControllerInterface* getVideoOutputControllerInterface() const override;
    com_velnor_kdt_DriverHelpers::VideoInputControllerInterface* getVideoInputControllerInterface() const override;
    com_velnor_kdt_DriverHelpers::MemoryManagerInterface* getMemoryManagerInterface() const override;
    com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface* getGeneralPurposeDMAInterface() const override;
    // Both read engine accessors return null while the codec holds the engine, so a caller has to
    // test the result.
    com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* getMainReadDMAInterface() const override;
    com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* getSecondaryReadDMAInterface() const override;
    com_velnor_kdt_DriverHelpers::VideoWriteDMAInterface* getvideoWriteDMAInterface() const override;
    com_velnor_kdt_DriverHelpers::ScalerInterface* getScalerInterface() const override;
    com_velnor_kdt_DriverHelpers::ExclusiveAccessInterface* getExclusiveAccessInterface() const override;
    com_velnor_kdt_DriverHelpers::TimecodeCaptureControllerInterface* getTimecodeCaptureInteface() const override;

private:
    // Null from init until start hands its address to startBoardNub; the accessors use it
    // unchecked, so they may be called only after a successful start.
    com_velnor_kdt_HL40Driver* m_driver;
};
