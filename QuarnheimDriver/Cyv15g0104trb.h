// The SDI serializer/deserializer: six write-only 7-bit registers reached through FPGA register 103, and four
// rate modes.
#pragma once

#include <ChipLibrary/Cyv15g0104trbRegisters.h>

#include "Dravo.h"
#include "RegisterChip.h"

namespace com_velnor_kdt_Quarnheim {

class Cyv15g0104trb : public RegisterChip {
public:
    enum Cyv15g0104trbModeEnum : uint32_t {
        kSDInSDOut = 0,
        kHDInHDOut = 1,
        kSDInHDOut = 2,
        kHDInSDOut = 3,
        kCyv15g0104trbModeCount = 4,
    };

    Cyv15g0104trb();

    void init(Dravo* dravo);
    void setMode(uint32_t mode);
    void setPowerStateOn() { setMode(m_mode); }

protected:
    bool busRead(uint32_t index, uint16_t* value) override;
    bool busWrite(uint32_t index, uint16_t value) override;

private:
    Dravo* m_dravo;
    uint32_t m_mode;
};

extern const ChipRegisterValue g_cyv15g0104trbRegisterResetValues[6];
// Each mode's six pairs, in the order of addresses 0x05, 0x00, 0x01, 0x06, 0x02, 0x07.
extern const ChipRegisterValue* const g_cyv15g0104trbModes[Cyv15g0104trb::kCyv15g0104trbModeCount];

}  // namespace com_velnor_kdt_Quarnheim
