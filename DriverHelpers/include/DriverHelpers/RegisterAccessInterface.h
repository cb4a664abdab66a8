// The list of chips that the register-access service reaches, by component index.
#pragma once

#include <stdint.h>

#include <DriverHelpers/HardwareComponent.h>

namespace com_velnor_kdt_DriverHelpers {

// Embedded in the board driver: component 0 is the FPGA register file, the chips follow.
class RegisterAccessInterface {
public:
    static constexpr uint32_t kMaximumComponents = 32;

    void init() {}
    // A 33rd component is ignored.
    void addComponent(HardwareComponent* component);
    uint32_t getNumberOfComponent() const { return m_count; }
    // An index that does not exist is logged (reads) or ignored (writes) and touches nothing.
    void getComponentInfo(uint32_t index, HardwareComponentInfo* info) const;
    void read(uint32_t index, RegisterAccessParameters* records, uint32_t count);
    void write(uint32_t index, RegisterAccessParameters* records, uint32_t count);

private:
    uint32_t m_count = 0;
    HardwareComponent* m_components[kMaximumComponents] = {};
};

}  // namespace com_velnor_kdt_DriverHelpers
