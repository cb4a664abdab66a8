// General-purpose DMA: command, status, board address, line geometry and scatter-gather list registers, and the
// transfers they start.
#include "GpDma.h"

#include "Log.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <vector>

namespace Emulator {

namespace {

using u128 = unsigned __int128;

constexpr uint32_t kStart = 1u << 31, kLineMode = 1u << 30, kHostToBoard = 1u << 29;
constexpr uint32_t kReady = 0xF;
constexpr size_t kEntryBytes = 12;

std::string describe(const char* format, uint64_t a, uint64_t b = 0)
{
    char text[160];
    snprintf(text, sizeof text, format, a, b);
    return text;
}

// The pieces of a transfer in host order: {host offset, board offset, length}; in line mode one per line, the
// host bytes after each line skipped. `fn` returns false to stop.
template <class Fn>
void forEachPiece(const GpDmaTransfer& t, Fn fn)
{
    if (!t.lineMode) {
        if (t.hostBytes)
            fn(0, 0, t.hostBytes);
        return;
    }
    uint64_t stride = uint64_t(t.lineBytes) + t.skipBytes;
    for (uint64_t host = 0, board = 0; host < t.hostBytes; host += stride) {
        uint64_t length = std::min<uint64_t>(t.lineBytes, t.hostBytes - host);
        if (!fn(host, board, length))
            return;
        board += length;
    }
}

// Host offsets of a transfer to bus addresses, for pieces visited in increasing order.
class HostCursor {
public:
    explicit HostCursor(const std::vector<GpDmaTransfer::Segment>& segments) : m_segments(segments) {}

    // Calls fn(bus address, offset in the piece, length) for each bus range of [offset, offset + length).
    template <class Fn>
    bool visit(uint64_t offset, uint64_t length, Fn fn)
    {
        for (uint64_t done = 0; done < length;) {
            while (offset + done >= m_start + m_segments[m_index].length)
                m_start += m_segments[m_index++].length;
            uint64_t inSegment = offset + done - m_start;
            uint64_t count = std::min(length - done, m_segments[m_index].length - inSegment);
            if (!fn(m_segments[m_index].address + inSegment, done, count))
                return false;
            done += count;
        }
        return true;
    }

private:
    const std::vector<GpDmaTransfer::Segment>& m_segments;
    size_t m_index = 0;
    uint64_t m_start = 0;  // host offset of segment m_index
};

void readList(GpDmaBusWork& work, Machine::PciBusPort& port)
{
    GpDmaTransfer& t = work.transfer;
    if (t.listWords == 0 || t.listWords % 3) {
        work.error = describe("a scatter-gather list of %" PRIu64 " words is not a whole number of entries",
                              t.listWords);
        return;
    }
    std::vector<uint8_t> list(t.listWords / 3 * kEntryBytes);
    if (!port.dmaRead(t.listAddress, list.data(), list.size())) {
        work.error = describe("the scatter-gather list at bus address 0x%" PRIx64 " cannot be read", t.listAddress);
        return;
    }
    for (size_t at = 0; at < list.size(); at += kEntryBytes) {
        uint32_t words[3];
        memcpy(words, &list[at], kEntryBytes);
        t.segments.push_back({words[0] | uint64_t(words[1]) << 32, words[2]});
        t.hostBytes += words[2];
    }
    forEachPiece(t, [&](uint64_t, uint64_t, uint64_t length) {
        t.boardBytes += length;
        return true;
    });
}

// The whole transfer as one move of the bus, so that the bus checks and locks once rather than for every piece.
void move(GpDmaBusWork& work, Machine::PciBusPort& port, uint8_t* boardMemory)
{
    GpDmaTransfer& t = work.transfer;
    HostCursor cursor(t.segments);
    uint8_t* board = boardMemory + t.boardAddress;
    std::vector<Machine::PciBusPort::DmaPiece> pieces;
    forEachPiece(t, [&](uint64_t host, uint64_t boardOffset, uint64_t length) {
        return cursor.visit(host, length, [&](uint64_t bus, uint64_t done, uint64_t count) {
            pieces.push_back({bus, board + boardOffset + done, size_t(count)});
            return true;
        });
    });
    const size_t moved = port.dmaMove(pieces.data(), pieces.size(), t.toBoard);
    if (moved < pieces.size())
        work.error = describe("bus error at bus address 0x%" PRIx64, pieces[moved].busAddress);
}

}  // namespace

void GpDmaBusWork::perform(Machine::PciBusPort& port, uint8_t* boardMemory)
{
    if (kind == Kind::ReadList)
        readList(*this, port);
    else if (kind == Kind::Move)
        move(*this, port, boardMemory);
}

GpDma::GpDma(RegisterBlock& registers, InterruptBlock& interrupts, size_t boardMemorySize, const Log& log)
    : m_registers(registers), m_interrupts(interrupts), m_memorySize(boardMemorySize), m_log(log)
{
    registers.addHandler(Reg::GpDmaCommand, this);
    registers.addHandler(Reg::GpDmaStatus, this);
}

void GpDma::reset()
{
    m_state = State::Idle;
    m_transfer = {};
}

uint32_t GpDma::readRegister(int reg, uint32_t stored)
{
    return m_state == State::Idle && !m_refused ? kReady : 0;
}

void GpDma::registerWritten(int reg, uint32_t value)
{
    if (!(value & kStart))
        return;
    if (m_refused) {
        m_log.line("GP-DMA command 0x%08x ignored: the engine takes no command", value);
        return;
    }
    if (m_state != State::Idle) {
        m_log.line("GP-DMA command 0x%08x ignored: a transfer is under way", value);
        return;
    }
    GpDmaTransfer t;
    t.toBoard = value & kHostToBoard;
    t.lineMode = value & kLineMode;
    uint32_t geometry = m_registers.value(Reg::GpDmaLineGeometry);
    t.lineBytes = (geometry & 0x7FF) * 4;
    t.skipBytes = (geometry >> 16) & 0x1FFF;
    t.boardAddress = m_registers.value(Reg::GpDmaBoardAddress) & 0x1FFFFFFF;
    t.listAddress = m_registers.value(Reg::GpDmaListLow) | uint64_t(m_registers.value(Reg::GpDmaListHigh)) << 32;
    t.listWords = m_registers.value(Reg::GpDmaListLength) & 0x1FFF;
    m_transfer = std::move(t);
    m_failed = false;
    m_startedAt = Machine::Clock::get().now();
    m_state = State::NeedList;
}

GpDmaBusWork GpDma::takeBusWork()
{
    GpDmaBusWork work;
    work.kind = m_state == State::NeedList ? GpDmaBusWork::Kind::ReadList : GpDmaBusWork::Kind::Move;
    work.transfer = std::move(m_transfer);
    m_state = m_state == State::NeedList ? State::ListInFlight : State::MoveInFlight;
    return work;
}

// What the hardware refuses before moving anything: it moves whole transfers within board memory only.
std::string GpDma::checkBoardRange() const
{
    const GpDmaTransfer& t = m_transfer;
    if (t.lineMode && t.lineBytes == 0)
        return "line mode with lines of 0 bytes";
    if (t.boardAddress % 32)
        return describe("board address 0x%" PRIx64 " is not 32-byte aligned", t.boardAddress);
    if (t.boardAddress + t.boardBytes > m_memorySize)
        return describe("board address 0x%" PRIx64 " + %" PRIu64 " bytes lies outside board memory", t.boardAddress,
                        t.boardBytes);
    return {};
}

void GpDma::busWorkDone(GpDmaBusWork&& work, Machine::Time now)
{
    // Work handed out before a power-up belongs to no transfer any more.
    if (m_state != State::ListInFlight && m_state != State::MoveInFlight)
        return;
    if (work.kind == GpDmaBusWork::Kind::Move) {
        if (!work.error.empty())
            m_log.line("GP-DMA transfer failed: %s", work.error.c_str());
        finish();
        return;
    }
    m_transfer = std::move(work.transfer);
    std::string error = work.error.empty() ? checkBoardRange() : work.error;
    m_state = State::Running;
    if (!error.empty()) {
        // The engine has no error status: it moves nothing and reports the transfer done.
        m_log.line("GP-DMA transfer refused: %s", error.c_str());
        m_failed = true;
        m_doneAt = now;
        return;
    }
    u128 scaled = u128(m_transfer.boardBytes) * Machine::kNanosPerSecond;
    m_doneAt = m_startedAt + Machine::Time((scaled + m_bytesPerSecond - 1) / m_bytesPerSecond);
}

Machine::Time GpDma::nextEvent() const
{
    return m_state == State::Running && !m_neverDone ? m_doneAt : Machine::kForever;
}

void GpDma::runEvent(Machine::Time at)
{
    if (m_failed)
        finish();
    else
        m_state = State::NeedMove;
}

void GpDma::finish()
{
    m_state = State::Idle;
    m_transfer = {};
    m_interrupts.raise(kDoneBit);
}

}  // namespace Emulator
