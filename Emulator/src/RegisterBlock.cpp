// BAR0 register words: reads under the read mask, writes under the write mask, side effects by register number.
#include "RegisterBlock.h"

#include "Log.h"

namespace Emulator {

RegisterBlock::RegisterBlock(const Log& log) : m_log(log)
{
    reset();
}

void RegisterBlock::reset()
{
    m_words.fill(0);
    for (int reg = 0; reg < kRegisterCount; ++reg)
        setValue(reg, registerResetValue(reg));
}

uint32_t RegisterBlock::read(uint32_t offset)
{
    int reg = registerAtOffset(offset);
    if (reg < 0) {
        m_log.line("read of unmapped BAR0 offset 0x%x returns 0", offset);
        return 0;
    }
    uint32_t word = value(reg);
    for (RegisterHandler* handler : m_handlers[reg])
        word = handler->readRegister(reg, word);
    // Bits the hardware does not drive read as 0, so a write-only register reads 0.
    return word & kRegisterMap[reg].readMask;
}

void RegisterBlock::write(uint32_t offset, uint32_t value)
{
    int reg = registerAtOffset(offset);
    if (reg < 0) {
        m_log.line("write of 0x%x to unmapped BAR0 offset 0x%x ignored", value, offset);
        return;
    }
    uint32_t mask = kRegisterMap[reg].writeMask;
    if (mask == 0) {
        m_log.line("write of 0x%x to read-only register %d (offset 0x%x) ignored", value, reg, offset);
        return;
    }
    setBits(reg, mask, value);
    for (RegisterHandler* handler : m_handlers[reg])
        handler->registerWritten(reg, value);
}

}  // namespace Emulator
