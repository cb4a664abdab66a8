// AVC codec nub (published only when the codec is fitted), for a driver outside the package.
#pragma once

#include <IOKit/IOService.h>

#include <DriverHelpers/AvcCodecInterface.h>
#include <DriverHelpers/ExclusiveAccessInterface.h>
#include <DriverHelpers/GeneralPurposeDMAInterface.h>
#include <DriverHelpers/MemoryManagerInterface.h>
#include <DriverHelpers/OnboardMemoryMapperInterface.h>
#include <DriverHelpers/ScalerInterface.h>
#include <DriverHelpers/VideoReadDMAInterface.h>

// Accessors return objects the board driver owns, valid until it stops.
class com_velnor_kdt_AvcCodecDevice : public IOService {
    OSDeclareAbstractStructors(com_velnor_kdt_AvcCodecDevice)

public:
    virtual com_velnor_kdt_DriverHelpers::AvcCodecInterface* getAvcCodecInterfacePointer() const = 0;
    virtual com_velnor_kdt_DriverHelpers::GeneralPurposeDMAInterface* getGpdmaInterfacePointer() const = 0;
    virtual com_velnor_kdt_DriverHelpers::OnboardMemoryMapperInterface* getOnboardMemoryMapperInterfacePointer()
        const = 0;
    virtual com_velnor_kdt_DriverHelpers::MemoryManagerInterface* getMemoryManagerInterfacePointer() const = 0;
    virtual com_velnor_kdt_DriverHelpers::ScalerInterface* getScalerInterfacePointer() const = 0;
    // Takes both video read engines from the outputs; the engine the codec may use, or NULL.
    virtual com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* reserveCodecDmaInterfacePointer() = 0;
    // Gives both engines back and resumes the output paths.
    virtual void unreserveCodecDmaInterfacePointer() = 0;
    // The video token.
    virtual com_velnor_kdt_DriverHelpers::ExclusiveAccessInterface* getExclusiveAccessInterfacePointer() const = 0;
};
