// The board's SPI bus, driven through the serial register interface.
#include "SPI.h"

#include <IOKit/IOLib.h>

#include "SRI.h"

namespace com_velnor_kdt_Quarnheim {

namespace {

// The chip-select code sits above the two control bits.
uint8_t controlByte(uint8_t chip, uint8_t bits)
{
    return static_cast<uint8_t>((chip << 2) + bits);
}

// The byte shifted out while the chip answers.
constexpr uint8_t kReadClockByte = 0xFF;

}  // namespace

SPI::SPI() : m_lock(nullptr), m_sri(nullptr) {}

SPI::~SPI()
{
    if (m_lock) {
        IOLockFree(m_lock);
    }
    m_lock = nullptr;
    m_sri = nullptr;
}

bool SPI::init(com_velnor_kdt_DriverHelpers::SRIInterface* sri)
{
    if (!sri) {
        IOLog("Null SRI interface pointer sent to SPI::init\n");
        return false;
    }
    m_sri = sri;
    m_lock = IOLockAlloc();
    if (!m_lock) {
        IOLog("SPI::init IOLockAlloc failed\n");
        return false;
    }
    return true;
}

bool SPI::sendControl(uint8_t first, uint8_t second, uint8_t third)
{
    return m_sri->write(SRI::kSpiControl, first) && m_sri->write(SRI::kSpiControl, second) &&
           m_sri->write(SRI::kSpiControl, third);
}

bool SPI::open(uint8_t chip)
{
    IOLockLock(m_lock);
    if (!sendControl(controlByte(chip, 3), controlByte(chip, 2), controlByte(chip, 3))) {
        // A failed selection must not keep the bus from its other users.
        IOLockUnlock(m_lock);
        return false;
    }
    return true;
}

bool SPI::close(uint8_t chip)
{
    const bool closed = sendControl(controlByte(chip, 1), controlByte(chip, 3), 0);
    IOLockUnlock(m_lock);
    return closed;
}

bool SPI::write(uint8_t* buffer, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (!m_sri->write(SRI::kSpiData, buffer[i])) {
            return false;
        }
    }
    return true;
}

bool SPI::read(uint8_t* buffer, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        bool valid = false;
        if (!m_sri->write(SRI::kSpiData, kReadClockByte)) {
            return false;
        }
        buffer[i] = m_sri->read(SRI::kSpiData, &valid);
        if (!valid) {
            return false;
        }
    }
    return true;
}

}  // namespace com_velnor_kdt_Quarnheim
