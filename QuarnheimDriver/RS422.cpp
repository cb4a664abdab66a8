// The RS-422 port: the FPGA's UART register by register, and the dispatcher of its interrupt.
#include "RS422.h"

#include <IOKit/IOLib.h>

#include "Dravo.h"

using namespace com_velnor_kdt_ChipLibrary;

namespace com_velnor_kdt_Quarnheim {

namespace {

constexpr UInt32 kUartValueMask = 0xFF;

DravoRegisterEnum uartRegister(uint8_t index)
{
    return static_cast<DravoRegisterEnum>(kDravoUart0 + index);
}

}  // namespace

RS422::RS422() : m_dravo(nullptr) {}

RS422::~RS422()
{
    m_dravo = nullptr;
}

void RS422::init(Dravo* dravo)
{
    m_dravo = dravo;
}

// A board that has gone reads all ones: 0xFF.
uint8_t RS422::readUartRegister(uint8_t index)
{
    if (index >= kUartRegisterCount) {
        IOLog("RS422::readUartRegister - invalid register index %u\n", index);
        return kUartValueMask;
    }
    UInt32 value = 0;
    m_dravo->read(uartRegister(index), &value);
    return static_cast<uint8_t>(value & kUartValueMask);
}

void RS422::writeUartRegister(uint8_t index, uint8_t value)
{
    if (index >= kUartRegisterCount) {
        IOLog("RS422::writeUartRegister - invalid register index %u\n", index);
        return;
    }
    m_dravo->write(uartRegister(index), value);
}

}  // namespace com_velnor_kdt_Quarnheim
