// User client of the HDMI EDID service: the monitor's 256-byte EDID as the HDMI output path last read it.
#pragma once

#include "BoardUserClient.h"
#include "HDMIOutput.h"

#include <array>

class com_velnor_kdt_HDMIEDIDUserClient : public com_velnor_kdt_BoardUserClient {
    OSDeclareDefaultStructors(com_velnor_kdt_HDMIEDIDUserClient)

public:
    enum Selector : uint32_t { kGetEDID, kNumberOfMethods };

protected:
    const MethodDispatch* getMethodTable(uint32_t* count) const override;
    bool takeProvider(IOService* provider) override;

private:
    static const std::array<MethodDispatch, kNumberOfMethods> g_externalMethodDispatchArray;

    IOReturn getEDID(IOExternalMethodArguments* arguments);

    com_velnor_kdt_Quarnheim::HDMIOutput* m_hdmiOutput;
};
