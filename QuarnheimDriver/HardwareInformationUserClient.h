// User client of the hardware-information service: the 44-byte hardware record and the genlock state.
#pragma once

#include "BoardUserClient.h"
#include "Genlock.h"
#include "HwInfoController.h"

#include <array>

class com_velnor_kdt_HardwareInformationUserClient : public com_velnor_kdt_BoardUserClient {
    OSDeclareDefaultStructors(com_velnor_kdt_HardwareInformationUserClient)

public:
    enum Selector : uint32_t { kGetInformation, kGetGenlockStatus, kNumberOfMethods };

protected:
    const MethodDispatch* getMethodTable(uint32_t* count) const override;
    bool takeProvider(IOService* provider) override;

private:
    static const std::array<MethodDispatch, kNumberOfMethods> g_externalMethodDispatchArray;

    IOReturn getInformation(IOExternalMethodArguments* arguments);
    IOReturn getGenlockStatus(IOExternalMethodArguments* arguments);

    com_velnor_kdt_Quarnheim::HwInfoController* m_hwInfoController;
    com_velnor_kdt_Quarnheim::Genlock* m_genlock;  // null in safe mode
};
