// The board's I2C bus, driven through the serial register interface.
#pragma once

#include <IOKit/IOLocks.h>

#include <DriverHelpers/I2CInterface.h>
#include <DriverHelpers/SRIInterface.h>

namespace com_velnor_kdt_Quarnheim {

// The I2C lock covers a whole transaction, from start to stop.
class I2C : public com_velnor_kdt_DriverHelpers::I2CInterface {
public:
    I2C();
    ~I2C() override;
    I2C(const I2C&) = delete;
    I2C& operator=(const I2C&) = delete;

    // Also clocks free any device that an earlier run left in the middle of a transfer.
    bool init(com_velnor_kdt_DriverHelpers::SRIInterface* sri);

    bool read(uint8_t device, uint8_t address, bool repeatedStart, uint8_t* buffer, int count) override;
    bool write(uint8_t device, uint8_t address, uint8_t* buffer, int count) override;

private:
    bool control(uint8_t code);
    bool data(uint8_t byte);
    bool start();
    bool stop();
    bool writeLocked(uint8_t device, uint8_t address, const uint8_t* buffer, int count);
    bool readLocked(uint8_t device, uint8_t address, bool repeatedStart, uint8_t* buffer, int count);
    bool receive(uint8_t* buffer, int count);

    const uint8_t m_releaseCode;
    const uint8_t m_startCode;
    const uint8_t m_stopCode;
    const uint8_t m_acknowledgeCode;
    IOLock* m_lock;
    com_velnor_kdt_DriverHelpers::SRIInterface* m_sri;
};

}  // namespace com_velnor_kdt_Quarnheim
