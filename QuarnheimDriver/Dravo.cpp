// Shadowed FPGA register file and the only path to BAR0.
#include "Dravo.h"

#include <string.h>

#include <IOKit/IOLib.h>
#include <libkern/OSByteOrder.h>

using namespace com_velnor_kdt_ChipLibrary;
using com_velnor_kdt_DriverHelpers::RegisterAccessParameters;

namespace com_velnor_kdt_Quarnheim {

namespace {

// Keeps a copy of the FPGA registers in memory and merges it with the hardware on reads and
// writes, so that some bits can change without losing the rest. Access by register number uses the
// library's masks; access by byte offset checks the window and uses the caller's mask, and for
// known registers both work on the same shadow. Bus reads pass through readWord, which can set the
// removed flag that the other calls test before they touch the mapping.
constexpr UInt32 kAllOnes = 0xFFFFFFFF;

void copyText(char (&field)[64], const char* text)
{
    strncpy(field, text, sizeof(field) - 1);
    field[sizeof(field) - 1] = '\0';
}

}  // namespace

// Starts as removed, so an access before init fails instead of using the null base.
Dravo::Dravo() : m_base(nullptr), m_windowSize(0), m_shadow{}, m_deviceRemoved(true)
{
    for (const DravoRegisterWord& reset : g_dravoRegisterResetValues) {
        m_shadow[reset.reg] = reset.word;
    }
    copyText(m_componentInfo.fileName, g_dravoFileName);
    copyText(m_componentInfo.specDate, g_dravoSpecDate);
}

void Dravo::init(volatile UInt32* base, IOByteCount windowSize)
{
    m_base = base;
    m_windowSize = base ? windowSize : 0;
    m_componentInfo.address = reinterpret_cast<uintptr_t>(base);
    // Cleared last on an attach, so an access that sees the flag down also finds the new base and
    // window. The shadow survives a new init.
    m_deviceRemoved.store(base == nullptr);
}

bool Dravo::readWord(UInt32 offset, UInt32* word)
{
    *word = OSReadLittleInt32(m_base, offset);
    if (*word == kAllOnes) {
        setDeviceRemoved();
        return false;
    }
    return true;
}

bool Dravo::read(DravoRegisterEnum reg, UInt32* value)
{
    if (isDeviceRemoved()) {
        *value = kAllOnes;
        return false;
    }
    const UInt32 readMask = g_dravoRegisterReadMaskArray[reg];
    // Without readable bits the shadow alone answers, and the bus is not touched.
    if (readMask == 0) {
        *value = m_shadow[reg];
        return true;
    }
    UInt32 word = 0;
    if (!readWord(g_dravoRegisterOffsetArray[reg], &word)) {
        *value = kAllOnes;
        return false;
    }
    // With mask 0x0000FFFF, shadow 0x12340000 and bus word 0xABCD5678, the result is 0x12345678.
    m_shadow[reg] = (m_shadow[reg] & ~readMask) | (word & readMask);
    *value = m_shadow[reg];
    return true;
}

bool Dravo::rawRead(DravoRegisterEnum reg, UInt32* value)
{
    if (isDeviceRemoved()) {
        *value = kAllOnes;
        return false;
    }
    return readWord(g_dravoRegisterOffsetArray[reg], value);
}

bool Dravo::write(DravoRegisterEnum reg, UInt32 value)
{
    if (isDeviceRemoved()) {
        return false;
    }
    const UInt32 writeMask = g_dravoRegisterWriteMaskArray[reg];
    if (writeMask == 0) {
        IOLog("Trying to write to a read-only Dravo register: %x with value: %x\n", reg, value);
        return false;
    }
    // Bits outside the write mask keep their shadow value: mask 0xFF, shadow 0x1200 and value
    // 0x345 give 0x1245.
    const UInt32 word = (m_shadow[reg] & ~writeMask) | (value & writeMask);
    OSWriteLittleInt32(m_base, g_dravoRegisterOffsetArray[reg], word);
    m_shadow[reg] = word;
    return true;
}

int Dravo::registerAtOffset(UInt32 offset)
{
    for (int reg = 0; reg < kDravoRegisterCount; ++reg) {
        if (g_dravoRegisterOffsetArray[reg] == offset) {
            return reg;
        }
    }
    return -1;
}

// Offsets come from user space: only aligned words inside the mapping reach the bus.
bool Dravo::isInWindow(UInt32 offset) const
{
    // The size comparison comes before the subtraction, which could otherwise wrap. In a window of
    // 6 bytes, offset 4 is refused because only 2 bytes are left.
    return offset % sizeof(UInt32) == 0 && offset < m_windowSize && m_windowSize - offset >= sizeof(UInt32);
}

bool Dravo::read(RegisterAccessParameters* record)
{
    if (isDeviceRemoved()) {
        record->value = kAllOnes;
        return false;
    }
    if (!isInWindow(record->address)) {
        IOLog("Trying to read outside the Dravo register window: Offset 0x%x \n", record->address);
        record->value = kAllOnes;
        return false;
    }
    UInt32 word = 0;
    const int reg = registerAtOffset(record->address);
    if (reg < 0) {
        IOLog("Trying to read to an unmapped Dravo register: Offset 0x%x \n", record->address);
        const bool present = readWord(record->address, &word);
        // There is no shadow for this word, so bits outside the mask come back as 0.
        record->value = present ? word & record->mask : kAllOnes;
        return present;
    }
    if (!readWord(record->address, &word)) {
        record->value = kAllOnes;
        return false;
    }
    m_shadow[reg] = (m_shadow[reg] & ~record->mask) | (word & record->mask);
    record->value = m_shadow[reg];
    return true;
}

bool Dravo::write(RegisterAccessParameters* record)
{
    if (isDeviceRemoved()) {
        return false;
    }
    if (!isInWindow(record->address)) {
        IOLog("Trying to write outside the Dravo register window: Offset 0x%x \n", record->address);
        return false;
    }
    const int reg = registerAtOffset(record->address);
    if (reg < 0) {
        IOLog("Trying to write to an unmapped Dravo register: Offset 0x%x \n", record->address);
        OSWriteLittleInt32(m_base, record->address, record->value & record->mask);
        return true;
    }
    if (record->mask == 0) {
        return true;
    }
    const UInt32 word = (record->value & record->mask) | (m_shadow[reg] & ~record->mask);
    m_shadow[reg] = word;
    OSWriteLittleInt32(m_base, record->address, word);
    return true;
}

void Dravo::setPowerStateOn()
{
    UInt32 masks[kDravoRegisterCount];
    memcpy(masks, g_dravoRegisterWriteMaskArray, sizeof(masks));
    for (const DravoRegisterWord& replay : g_dravoPowerStateMask) {
        masks[replay.reg] = replay.word;
    }
    for (int reg = 0; reg < kDravoRegisterCount; ++reg) {
        if (masks[reg] != 0) {
            // A replay mask narrows what is sent: register 46 holding 0x80000701 passes on
            // 0x80000700. Writable bits left out by the mask go out as 0, and the shadow takes
            // that too.
            write(static_cast<DravoRegisterEnum>(reg), m_shadow[reg] & masks[reg]);
        }
    }
}

}  // namespace com_velnor_kdt_Quarnheim
