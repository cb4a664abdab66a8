// The FPGA's serial register interface: one byte at a time through a FIFO to the I2C and SPI controllers.
#pragma once

#include <IOKit/IOLocks.h>

#include <DriverHelpers/SRIInterface.h>

namespace com_velnor_kdt_Quarnheim {

class Dravo;

// Every access takes the SRI lock, which may sleep: never call it in interrupt context.
class SRI : public com_velnor_kdt_DriverHelpers::SRIInterface {
public:
    // SRI addresses of the bus controllers.
    static constexpr uint16_t kSpiControl = 1;
    static constexpr uint16_t kSpiData = 2;
    static constexpr uint16_t kI2cControl = 3;
    static constexpr uint16_t kI2cData = 4;

    SRI();
    ~SRI() override;
    SRI(const SRI&) = delete;
    SRI& operator=(const SRI&) = delete;

    bool init(Dravo* dravo);

    uint8_t read(uint16_t address, bool* ok) override;
    bool write(uint16_t address, uint8_t data) override;
    // Runs `work` between two transfers: the power-on replay rewrites the interface's own registers, which must
    // not happen while a signal path's thread is in the middle of one.
    template <class Work>
    void betweenTransfers(Work work)
    {
        IOLockLock(m_lock);
        work();
        IOLockUnlock(m_lock);
    }

private:
    // Register 105 cleared and the FIFO's free entries read; false when the device does not answer.
    bool startAccess(UInt32* freeEntries);
    bool waitForFifoSpace(UInt32 freeEntries);
    bool waitForFifoEmpty(UInt32 freeEntries);
    bool waitForData(UInt32* data);
    uint8_t readLocked(uint16_t address, bool* ok);
    bool writeLocked(uint16_t address, uint8_t data);

    IOLock* m_lock;
    Dravo* m_dravo;
};

}  // namespace com_velnor_kdt_Quarnheim
