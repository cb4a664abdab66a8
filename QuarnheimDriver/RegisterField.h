// Read-modify-write of one FPGA register field through the register file's shadow, as the engines program them.
#pragma once

#include "Dravo.h"

namespace com_velnor_kdt_Quarnheim {

// Writes (register AND keep) + bits and returns what was written; bits must lie outside keep. A removed device
// reads all ones and takes no write, so nothing reaches it.
inline UInt32 modifyRegister(Dravo* dravo, DravoRegisterEnum reg, UInt32 keep, UInt32 bits)
{
    UInt32 value = 0;
    dravo->read(reg, &value);
    value = (value & keep) + bits;
    dravo->write(reg, value);
    return value;
}

}  // namespace com_velnor_kdt_Quarnheim
