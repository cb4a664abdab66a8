// The on-board codec's control registers: reset lines, the host-to-codec doorbell, the status light and the NAND
// flash emulator's window. The codec itself is not emulated; only what its driver programs is kept.
#pragma once

#include "RegisterBlock.h"

#include "Emulator/CodecState.h"

namespace Emulator {

class CodecControl : public RegisterHandler {
public:
    explicit CodecControl(RegisterBlock& registers);

    void reset();
    CodecState state() const;

    void registerWritten(int reg, uint32_t value) override;

private:
    RegisterBlock& m_registers;
    bool m_doorbell = false;
    uint32_t m_doorbells = 0;
};

}  // namespace Emulator
