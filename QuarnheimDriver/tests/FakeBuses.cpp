// Recording stand-ins of the serial register interface, the I2C bus and the SPI bus.
#include "FakeBuses.h"

#include <stdio.h>

namespace QuarnheimTest {

// Turns bus calls into short strings that tests can compare in order, and lets chosen calls fail.
// Calls are recorded before their result is decided, so a failed SRI write or SPI call still shows
// up in the list.
std::string hexBytes(const uint8_t* bytes, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        char byte[4];
        // Four chars hold a space, two digits and the terminator; bytes 0x06 and 0x0A give "06
        // 0A".
        snprintf(byte, sizeof(byte), i ? " %02X" : "%02X", bytes[i]);
        text += byte;
    }
    return text;
}

uint8_t RecordingSri::read(uint16_t address, bool* ok)
{
    accesses.push_back("r" + std::to_string(address));
    if (ok) {
        *ok = true;
    }
    return readValue;
}

bool RecordingSri::write(uint16_t address, uint8_t data)
{
    char text[16];
    snprintf(text, sizeof(text), "w%u:%02X", address, data);
    accesses.push_back(text);
    // Counts failed writes too: failingWrite 1 fails the second write after clear(), and -1
    // matches none.
    return m_writes++ != failingWrite;
}

bool ImageI2c::read(uint8_t device, uint8_t address, bool repeatedStart, uint8_t* buffer, int count)
{
    if (failReads) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        // Reads past the stored bytes give 0xFF. The sum is an int, so it does not wrap to 0 after
        // address 255.
        buffer[i] = (address + i) < int(bytes.size()) ? bytes[address + i] : 0xFF;
    }
    return true;
}

bool ImageI2c::write(uint8_t device, uint8_t address, uint8_t* buffer, int count)
{
    return false;
}

bool RecordingSpi::open(uint8_t chip)
{
    calls.push_back("open" + std::to_string(chip));
    return !failOpen;
}

bool RecordingSpi::read(uint8_t* buffer, uint32_t count)
{
    calls.push_back("r:" + std::to_string(count));
    for (uint32_t i = 0; i < count; ++i) {
        buffer[i] = 0;
    }
    return true;
}

bool RecordingSpi::write(uint8_t* buffer, uint32_t count)
{
    calls.push_back("w:" + hexBytes(buffer, count));
    return !failWrite;
}

bool RecordingSpi::close(uint8_t chip)
{
    calls.push_back("close" + std::to_string(chip));
    return true;
}

}  // namespace QuarnheimTest
