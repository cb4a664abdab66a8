// Recording stand-ins of the serial register interface, the I2C bus and the SPI bus, for the exact wire
// sequences and for failures the emulated box cannot produce on demand.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <DriverHelpers/I2CInterface.h>
#include <DriverHelpers/SPIInterface.h>
#include <DriverHelpers/SRIInterface.h>

namespace QuarnheimTest {

// Each access as text: "w3:06" writes 0x06 to SRI address 3, "r4" reads address 4.
class RecordingSri : public com_velnor_kdt_DriverHelpers::SRIInterface {
public:
    uint8_t read(uint16_t address, bool* ok) override;
    bool write(uint16_t address, uint8_t data) override;
    void clear()
    {
        accesses.clear();
        m_writes = 0;
    }

    std::vector<std::string> accesses;
    int failingWrite = -1;  // the index (among writes) of a write that fails
    uint8_t readValue = 0x5A;

private:
    int m_writes = 0;
};

// An I2C bus with one EEPROM-like device answering single-byte reads from its bytes.
class ImageI2c : public com_velnor_kdt_DriverHelpers::I2CInterface {
public:
    bool read(uint8_t device, uint8_t address, bool repeatedStart, uint8_t* buffer, int count) override;
    bool write(uint8_t device, uint8_t address, uint8_t* buffer, int count) override;

    std::vector<uint8_t> bytes;
    bool failReads = false;
};

// Records each SPI call as text: "open16", "w:06", "r:1", "close16".
class RecordingSpi : public com_velnor_kdt_DriverHelpers::SPIInterface {
public:
    bool open(uint8_t chip) override;
    bool read(uint8_t* buffer, uint32_t count) override;
    bool write(uint8_t* buffer, uint32_t count) override;
    bool close(uint8_t chip) override;

    std::vector<std::string> calls;
    bool failOpen = false;
    bool failWrite = false;
};

std::string hexBytes(const uint8_t* bytes, size_t count);

}  // namespace QuarnheimTest
