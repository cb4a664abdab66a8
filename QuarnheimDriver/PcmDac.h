// What the two output audio DACs share: an init table, the output attenuation from the factory calibration
// offset by the XLR level, and muting.
#pragma once

#include "OnBoardEepromClass.h"
#include "SPIRegisterChip.h"

namespace com_velnor_kdt_Quarnheim {

// One output channel: its attenuation register index and its calibration byte in the EEPROM image.
struct PcmDacChannel {
    uint32_t index;
    uint32_t calibrationOffset;
};

class PcmDac : public SPIRegisterChip {
public:
    enum LevelEnum : uint32_t { kLevelNormal = 0, kLevelReduced = 1 };

    struct Tables {
        const ChipRegisterValue* initTable;
        uint32_t initCount;
        uint32_t muteIndex;
        uint8_t muteAll;
    };

    PcmDac(const ChipRules& rules, const char* fileName, const char* specDate, const uint32_t* offsets,
           uint32_t count, ReadForm readForm, const Tables& tables);

    void setInitTable();
    void setPowerStateOn() { setInitTable(); }
    void setLevel(uint32_t level);
    void setMute(bool mute);
    static uint8_t dbToRegister(int8_t value);

protected:
    void attachDac(com_velnor_kdt_DriverHelpers::SPIInterface* spi, uint8_t chipSelect,
                   OnBoardEepromClass* eeprom);
    // The channels whose attenuation setLevel writes, in order.
    virtual const PcmDacChannel* channels(uint32_t* count) const = 0;

private:
    const Tables& m_tables;
    OnBoardEepromClass* m_eeprom;
    uint32_t m_level;
};

}  // namespace com_velnor_kdt_Quarnheim
