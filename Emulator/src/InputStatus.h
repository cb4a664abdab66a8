// The input status registers: embedded audio (129 bit 28) and the VariCam flags (132 bits 31-30) of the SDI
// signal connected, and the decoding of the connector, audio and proc amp registers for observation.
#pragma once

#include "RegisterBlock.h"
#include "VideoSignals.h"

#include "Emulator/Connectors.h"

namespace Emulator {

class InputStatus : public RegisterHandler {
public:
    InputStatus(RegisterBlock& registers, const VideoSignals& signals);

    // They belong to the SDI signal, so they stay when the FPGA is reset.
    void setSdiFlags(const SdiInputFlags& flags) { m_flags = flags; }
    uint32_t readRegister(int reg, uint32_t stored) override;

    OutputConnectors outputConnectors() const;
    AudioState audioState() const;

private:
    ConnectorOutput connector(uint32_t control, uint32_t enableBit, uint32_t mainBit, bool sdiRunning) const;

    const RegisterBlock& m_registers;
    const VideoSignals& m_signals;
    SdiInputFlags m_flags;
};

}  // namespace Emulator
