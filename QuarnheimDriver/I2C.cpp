// The board's I2C bus, driven through the serial register interface.
#include "I2C.h"

#include <IOKit/IOLib.h>

#include "SRI.h"

namespace com_velnor_kdt_Quarnheim {

namespace {

constexpr uint8_t kGeneralCall = 0x00;
constexpr uint8_t kFreeBusRegister = 0xFF;
// The host sends ones while the device drives the byte.
constexpr uint8_t kReadClockByte = 0xFF;

}  // namespace

I2C::I2C() : m_releaseCode(7), m_startCode(6), m_stopCode(5), m_acknowledgeCode(3), m_lock(nullptr), m_sri(nullptr)
{
}

I2C::~I2C()
{
    if (m_lock) {
        IOLockFree(m_lock);
    }
    m_lock = nullptr;
    m_sri = nullptr;
}

bool I2C::init(com_velnor_kdt_DriverHelpers::SRIInterface* sri)
{
    if (!sri) {
        IOLog("Null SRI interface pointer sent to I2C::init\n");
        return false;
    }
    m_sri = sri;
    m_lock = IOLockAlloc();
    if (!m_lock) {
        IOLog("I2C::init IOLockAlloc failed\n");
        return false;
    }
    // Start, 0x00, then with the register and three more ones the bus sees four 0xFF bytes before the stop.
    uint8_t ones[3] = {0xFF, 0xFF, 0xFF};
    write(kGeneralCall, kFreeBusRegister, ones, 3);
    return true;
}

bool I2C::control(uint8_t code)
{
    return m_sri->write(SRI::kI2cControl, code);
}

bool I2C::data(uint8_t byte)
{
    return m_sri->write(SRI::kI2cData, byte);
}

bool I2C::start()
{
    return control(m_startCode) && control(m_releaseCode);
}

bool I2C::stop()
{
    return control(m_stopCode) && control(m_releaseCode);
}

bool I2C::writeLocked(uint8_t device, uint8_t address, const uint8_t* buffer, int count)
{
    if (!start() || !data(device) || !data(address)) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (!data(buffer[i])) {
            return false;
        }
    }
    return stop();
}

bool I2C::write(uint8_t device, uint8_t address, uint8_t* buffer, int count)
{
    IOLockLock(m_lock);
    const bool written = writeLocked(device, address, buffer, count);
    IOLockUnlock(m_lock);
    if (!written) {
        IOLog("I2C::write error\n");
    }
    return written;
}

// Only the last byte's validity decides, as the bus gives no other answer to check.
bool I2C::receive(uint8_t* buffer, int count)
{
    bool valid = true;
    for (int i = 0; i < count; ++i) {
        control(i + 1 < count ? m_acknowledgeCode : m_releaseCode);
        data(kReadClockByte);
        buffer[i] = m_sri->read(SRI::kI2cData, &valid);
    }
    return valid;
}

bool I2C::readLocked(uint8_t device, uint8_t address, bool repeatedStart, uint8_t* buffer, int count)
{
    if (!start() || !data(device) || !data(address)) {
        return false;
    }
    if (!repeatedStart && !stop()) {
        return false;
    }
    if (!start() || !data(static_cast<uint8_t>(device + 1))) {
        return false;
    }
    const bool received = receive(buffer, count);
    return stop() && received;
}

bool I2C::read(uint8_t device, uint8_t address, bool repeatedStart, uint8_t* buffer, int count)
{
    IOLockLock(m_lock);
    const bool received = readLocked(device, address, repeatedStart, buffer, count);
    IOLockUnlock(m_lock);
    if (!received) {
        IOLog("I2C::read error\n");
    }
    return received;
}

}  // namespace com_velnor_kdt_Quarnheim
