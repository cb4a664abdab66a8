// The board's SPI bus, driven through the serial register interface.
#pragma once

#include <IOKit/IOLocks.h>

#include <DriverHelpers/SPIInterface.h>
#include <DriverHelpers/SRIInterface.h>

namespace com_velnor_kdt_Quarnheim {

// The SPI lock is held from a successful open to its close, so transactions of different chips never interleave.
class SPI : public com_velnor_kdt_DriverHelpers::SPIInterface {
public:
    SPI();
    ~SPI() override;
    SPI(const SPI&) = delete;
    SPI& operator=(const SPI&) = delete;

    bool init(com_velnor_kdt_DriverHelpers::SRIInterface* sri);

    bool open(uint8_t chip) override;
    bool read(uint8_t* buffer, uint32_t count) override;
    bool write(uint8_t* buffer, uint32_t count) override;
    bool close(uint8_t chip) override;

private:
    // Three control bytes in order, each only when the one before it was written.
    bool sendControl(uint8_t first, uint8_t second, uint8_t third);

    IOLock* m_lock;
    com_velnor_kdt_DriverHelpers::SRIInterface* m_sri;
};

}  // namespace com_velnor_kdt_Quarnheim
