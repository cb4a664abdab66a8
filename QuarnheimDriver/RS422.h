// The RS-422 port: the FPGA's UART register by register, and the dispatcher of its interrupt.
#pragma once

#include <DriverHelpers/RS422Interface.h>

namespace com_velnor_kdt_Quarnheim {

class Dravo;

// No lock: the driver outside the package that uses the port serialises its own register access.
class RS422 : public com_velnor_kdt_DriverHelpers::RS422Interface {
public:
    static constexpr uint8_t kUartRegisterCount = 8;

    RS422();
    ~RS422() override;
    RS422(const RS422&) = delete;
    RS422& operator=(const RS422&) = delete;

    void init(Dravo* dravo);
    // Index 0 to 7; another index touches no register: a read gives 0xFF, a write does nothing.
    uint8_t readUartRegister(uint8_t index) override;
    void writeUartRegister(uint8_t index, uint8_t value) override;

private:
    Dravo* m_dravo;
};

}  // namespace com_velnor_kdt_Quarnheim
