// Abstract base of every chip whose raw registers the register-access service reaches.
#pragma once

#include <string.h>

#include <DriverHelpers/RegisterAccessTypes.h>

namespace com_velnor_kdt_DriverHelpers {

class HardwareComponent {
public:
    HardwareComponent() { memset(&m_componentInfo, 0, sizeof(m_componentInfo)); }
    virtual ~HardwareComponent() = default;

    // One record each, by the chip's own register address.
    virtual bool read(RegisterAccessParameters* record) = 0;
    virtual bool write(RegisterAccessParameters* record) = 0;

    const HardwareComponentInfo& getComponentInfo() const { return m_componentInfo; }

protected:
    HardwareComponentInfo m_componentInfo;
};

}  // namespace com_velnor_kdt_DriverHelpers
