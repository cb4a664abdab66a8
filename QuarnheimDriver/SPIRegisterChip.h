// A chip of the register model on the SPI bus: a write is the register address and the byte in one selection;
// reads take the form the chip has, or none for a write-only chip.
#pragma once

#include <DriverHelpers/SPIInterface.h>

#include "RegisterChip.h"

namespace com_velnor_kdt_Quarnheim {

class SPIRegisterChip : public RegisterChip {
public:
    enum class ReadForm {
        None,               // write-only: reads give the shadow
        AddressRegister,    // {0x0B, address} in one selection, then {0x80} and the byte in the next
        FlaggedAddress,     // {address OR 0x80} and the byte in one selection
    };

    SPIRegisterChip(const ChipRules& rules, const char* fileName, const char* specDate, const uint32_t* offsets,
                    uint32_t count, ReadForm readForm);

protected:
    void attachBus(com_velnor_kdt_DriverHelpers::SPIInterface* spi, uint8_t chipSelect);
    bool busRead(uint32_t index, uint16_t* value) override;
    bool busWrite(uint32_t index, uint16_t value) override;

private:
    // One selection: the bytes out, then `inCount` bytes in; the chip select is closed whatever happened.
    bool transfer(uint8_t* out, uint32_t outCount, uint8_t* in, uint32_t inCount);

    com_velnor_kdt_DriverHelpers::SPIInterface* m_spi;
    ReadForm m_readForm;
};

}  // namespace com_velnor_kdt_Quarnheim
