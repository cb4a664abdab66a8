// Instructions of the serial flash, decoded byte by byte within one chip selection and carried out when the
// chip is deselected.
#include "SerialFlash.h"

#include "Log.h"

#include <algorithm>

namespace Emulator {

namespace {

enum Opcode : uint8_t {
    WriteStatus = 0x01,
    PageProgram = 0x02,
    Read = 0x03,
    WriteDisable = 0x04,
    ReadStatus = 0x05,
    WriteEnable = 0x06,
    FastRead = 0x0B,
    ReadIdentification = 0x9F,
    ReleaseFromDeepPowerDown = 0xAB,
    DeepPowerDown = 0xB9,
    BulkErase = 0xC7,
    SectorErase = 0xD8,
};

// Manufacturer, memory type, capacity, then the length of the factory data that follows (all zero here).
constexpr uint8_t kIdentification[20] = {0x20, 0x20, 0x15, 0x10};
constexpr uint8_t kElectronicSignature = 0x14;

}  // namespace

// The span and the status reference are kept, not copied, so programming and erasing change the
// caller's storage directly, and both must outlive this object.
SerialFlash::SerialFlash(std::span<uint8_t> memory, uint8_t& nonVolatileStatus, const Log& log)
    : m_memory(memory), m_nonVolatile(nonVolatileStatus), m_log(log)
{
}

// Memory contents, the non-volatile status byte, the timings and the stuck-busy setting are left
// as they are. With the byte count at zero, a deselect that follows without new bytes carries
// nothing out.
void SerialFlash::reset()
{
    m_writeEnabled = false;
    m_clearLatchWhenDone = false;
    m_deepPowerDown = false;
    m_busyUntil = 0;
    m_count = 0;
}

// The write enable latch clears when the operation that used it completes.
void SerialFlash::settle(Machine::Time at)
{
    // No event fires when an operation ends, so each entry point that depends on the latch calls
    // this first with its own time. While the chip is stuck busy the latch stays set.
    if (m_clearLatchWhenDone && !busy(at)) {
        m_writeEnabled = false;
        m_clearLatchWhenDone = false;
    }
}

uint8_t SerialFlash::status(Machine::Time at)
{
    // Settling first makes the write enable and busy bits drop in the same read: with no
    // protection set, a running program reads 0x03 and a finished one 0x00.
    settle(at);
    return (m_nonVolatile & kNonVolatileBits) | (m_writeEnabled ? kWriteEnableLatch : 0) |
        (busy(at) ? kWriteInProgress : 0);
}

void SerialFlash::select(Machine::Time at)
{
    settle(at);
    m_count = 0;
    m_ignored = false;
    // Only the marks need clearing. Old bytes left in m_latch do no harm, because program() skips
    // columns that are not marked.
    m_latched.fill(false);
}

bool SerialFlash::accept(uint8_t opcode, Machine::Time at)
{
    // Even a status read is refused here, unlike during a busy period.
    if (m_deepPowerDown && opcode != ReleaseFromDeepPowerDown) {
        m_log.line("flash in deep power-down: instruction 0x%02x ignored", opcode);
        return false;
    }
    // Status reads must get through, or software could not poll for the end of an operation. A
    // refusal lasts for the whole selection, even if the operation ends before the chip is
    // deselected.
    if (busy(at) && opcode != ReadStatus) {
        m_log.line("flash busy: instruction 0x%02x ignored", opcode);
        return false;
    }
    return true;
}

uint8_t SerialFlash::transfer(uint8_t byte, Machine::Time at)
{
    settle(at);
    // Index 0 is the instruction, so m_count ends up as the total length including it. The lengths
    // given to mayModify() count the same way.
    size_t index = m_count++;
    if (index == 0) {
        m_opcode = byte;
        m_ignored = !accept(byte, at);
        return 0xFF;
    }
    if (m_ignored)
        return 0xFF;
    // These bytes are stored for each accepted instruction, including those that take no address
    // and never use them.
    if (index <= 3)
        m_address[index - 1] = byte;
    if (index == 3)
        m_readAddress = address();
    return dataPhase(index, byte, at);
}

// Byte `index` (from 1) after the instruction; address bytes are already taken.
uint8_t SerialFlash::dataPhase(size_t index, uint8_t byte, Machine::Time at)
{
    switch (m_opcode) {
    case ReadStatus:
        // The status is worked out anew for each byte, so software can keep the chip selected and
        // watch the busy bit fall.
        return status(at);
    case ReadIdentification:
        return index <= sizeof kIdentification ? kIdentification[index - 1] : 0x00;
    case Read:
    case FastRead: {
        size_t firstData = m_opcode == Read ? 4 : 5;  // fast read has one dummy byte after the address
        if (index < firstData)
            return 0xFF;
        // The address is already below kSize, because address() reduces it and the next line wraps
        // 0x1FFFFF to 0. The span must therefore hold kSize bytes.
        uint8_t out = m_memory[m_readAddress];
        m_readAddress = (m_readAddress + 1) % kSize;
        return out;
    }
    // Bytes are only collected here; the array changes on deselect. With a low address byte of
    // 0xFE, indexes 4, 5 and 6 go to columns 0xFE, 0xFF and 0x00.
    case PageProgram:
        if (index >= 4) {
            // Data wraps within the page; past 256 bytes the last ones win.
            size_t column = (m_address[2] + (index - 4)) % kPageSize;
            m_latch[column] = byte;
            m_latched[column] = true;
        }
        return 0xFF;
    case WriteStatus:
        if (index == 1)
            m_newStatus = byte;
        return 0xFF;
    case ReleaseFromDeepPowerDown:
        // Three filler bytes pass before the signature, which then repeats for as long as bytes
        // are clocked.
        return index >= 4 ? kElectronicSignature : 0xFF;
    default:
        return 0xFF;
    }
}

void SerialFlash::deselect(Machine::Time at)
{
    settle(at);
    if (m_count > 0 && !m_ignored)
        execute(at);
    // A second deselect without a new selection then finds nothing to carry out.
    m_count = 0;
}

void SerialFlash::execute(Machine::Time at)
{
    switch (m_opcode) {
    case WriteEnable:
        // An extra byte after the instruction voids it.
        if (m_count == 1)
            m_writeEnabled = true;
        break;
    case WriteDisable:
        if (m_count == 1)
            m_writeEnabled = false;
        break;
    case WriteStatus:
        if (mayModify(2, true, "write status"))
            writeStatus(at);
        break;
    case PageProgram:
        // Five bytes are the instruction, three address bytes and at least one data byte; more
        // data is allowed.
        if (mayModify(5, false, "page program"))
            program(at);
        break;
    case SectorErase:
        if (mayModify(4, true, "sector erase"))
            eraseSector(at);
        break;
    case BulkErase:
        if (mayModify(1, true, "bulk erase"))
            eraseAll(at);
        break;
    case DeepPowerDown:
        if (m_count == 1)
            m_deepPowerDown = true;
        break;
    case ReleaseFromDeepPowerDown:
        m_deepPowerDown = false;
        break;
    case ReadStatus:
    case Read:
    case FastRead:
    case ReadIdentification:
        break;
    default:
        m_log.line("unknown flash instruction 0x%02x ignored", m_opcode);
    }
}

// The chip carries out a modifying instruction only when it was sent whole and writing is enabled.
bool SerialFlash::mayModify(size_t expectedLength, bool exactLength, const char* what)
{
    if (exactLength ? m_count != expectedLength : m_count < expectedLength) {
        m_log.line("flash %s ended after %zu bytes: not carried out", what, m_count);
        return false;
    }
    if (!m_writeEnabled) {
        m_log.line("flash %s without write enable: ignored", what);
        return false;
    }
    return true;
}

bool SerialFlash::isProtected(uint32_t address) const
{
    // Block protection covers the top 0, 1, 2, 4, 8, 16 or all 32 sectors.
    static constexpr uint32_t kProtectedSectors[8] = {0, 1, 2, 4, 8, 16, 32, 32};
    // Bits 4-2 of the status choose the entry. A status of 0x08 gives entry 2, so two sectors are
    // covered: 32 - 2 = 30, and addresses from 0x1E0000 up are protected.
    uint32_t count = kProtectedSectors[(m_nonVolatile >> 2) & 7];
    return address / kSectorSize >= kSize / kSectorSize - count;
}

void SerialFlash::startOperation(Machine::Time at, Machine::Time duration)
{
    // The array or status byte has already changed by now; only the busy time is still to run,
    // counted from the deselect.
    m_busyUntil = at + duration;
    m_clearLatchWhenDone = true;
}

// Programming only clears bits: an erased byte (0xFF) takes the data, others keep their zeros.
void SerialFlash::program(Machine::Time at)
{
    // The page start is enough for the protection check, since a page never crosses a sector
    // boundary. The low address byte was already used to pick the columns.
    uint32_t page = address() & ~(kPageSize - 1);
    if (isProtected(page)) {
        m_log.line("flash page program at 0x%06x refused: the sector is protected", page);
        return;
    }
    // Columns that were not sent keep their contents. A stored 0xF0 programmed with 0x3C becomes
    // 0x30.
    for (uint32_t column = 0; column < kPageSize; ++column)
        if (m_latched[column])
            m_memory[page + column] &= m_latch[column];
    startOperation(at, m_timings.pageProgram);
}

void SerialFlash::eraseSector(Machine::Time at)
{
    uint32_t sector = address() & ~(kSectorSize - 1);
    if (isProtected(sector)) {
        m_log.line("flash sector erase at 0x%06x refused: the sector is protected", sector);
        return;
    }
    std::fill_n(m_memory.begin() + sector, kSectorSize, 0xFF);
    startOperation(at, m_timings.sectorErase);
}

void SerialFlash::eraseAll(Machine::Time at)
{
    // One protected sector is enough to refuse the whole erase.
    if (m_nonVolatile & kProtectBits) {
        m_log.line("flash bulk erase refused: sectors are protected");
        return;
    }
    std::fill(m_memory.begin(), m_memory.end(), 0xFF);
    startOperation(at, m_timings.bulkErase);
}

void SerialFlash::writeStatus(Machine::Time at)
{
    // Only the bits in 0x9C are taken from the new value, so writing 0xFF over 0x00 stores 0x9C
    // and cannot set the busy or write enable bits.
    m_nonVolatile = (m_nonVolatile & ~kNonVolatileBits) | (m_newStatus & kNonVolatileBits);
    startOperation(at, m_timings.writeStatus);
}

}  // namespace Emulator
