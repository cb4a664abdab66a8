// Video read engines: commands, output vertical syncs on the board clock, field selection and forced colour.
#include "VideoReadDma.h"

#include "Log.h"
#include "VideoStandards.h"

#include <cstring>

namespace Emulator {

namespace {

constexpr uint32_t kStart = 1u << 31, kRepeat = 1u << 29, kEnable = 1, kForce = 1u << 15;
// The engines fetch whole 128-byte bursts: a picture must start on one.
constexpr uint32_t kAlignment = 128;

}  // namespace

const VideoReadDma::Registers VideoReadDma::kMain{"main read engine", Reg::MainReadAddress, Reg::MainReadControl,
                                                  Reg::MainReadEnable, Reg::MainColour1, Reg::MainColour2};
const VideoReadDma::Registers VideoReadDma::kSecondary{"secondary read engine", Reg::SecondaryReadAddress,
                                                       Reg::SecondaryReadControl, Reg::SecondaryReadEnable,
                                                       Reg::SecondaryColour1, Reg::SecondaryColour2};

VideoReadDma::VideoReadDma(const Registers& registers, RegisterBlock& block, const BoardClock& clock,
                           BoardMemory& memory, const Log& log)
    : m_reg(registers), m_registers(block), m_clock(clock), m_memory(memory), m_log(log)
{
    block.addHandler(registers.control, this);
    block.addHandler(registers.enable, this);
}

void VideoReadDma::reset(Machine::Time now)
{
    m_pending.reset();
    m_current.reset();
    m_history.clear();
    m_lastIndex = m_clock.tickIndex(now);
}

void VideoReadDma::recordPictures(size_t count)
{
    m_pictures = count;
    for (size_t i = 0; i + m_pictures < m_history.size(); ++i)
        m_history[i].bytes.clear();
}

// The standard of the code in bits 8-4 of the enable register, while the engine is enabled; -1 otherwise.
int VideoReadDma::outputStandard() const
{
    uint32_t enable = m_registers.value(m_reg.enable);
    return enable & kEnable ? outputStandardForCode((enable >> 4) & 0x1F) : -1;
}

// The next tick after the last one played at which the counter is a multiple of the ticks per vertical sync
// (the counter wraps at 32 bits, where a new count starts).
uint64_t VideoReadDma::nextVsyncIndex() const
{
    uint32_t perVsync = ticksPerVsync(outputStandard());
    uint64_t counter = m_clock.counterAt(m_lastIndex + 1);
    uint64_t ahead = (perVsync - counter % perVsync) % perVsync;
    if (counter + ahead > UINT32_MAX)
        ahead = (uint64_t(1) << 32) - counter;
    return m_lastIndex + 1 + ahead;
}

Machine::Time VideoReadDma::nextEvent() const
{
    return outputStandard() < 0 ? Machine::kForever : m_clock.tickTime(nextVsyncIndex());
}

void VideoReadDma::runEvent(Machine::Time at)
{
    m_lastIndex = nextVsyncIndex();
    uint32_t counter = m_clock.counterAt(m_lastIndex);
    // A new command replaces the picture; without one, a repeating command plays on (its other field next on a
    // field-based output) and a play-once command leaves the output black.
    if (m_pending) {
        m_current = m_pending;
        m_pending.reset();
        m_shown = 0;
    } else if (m_current && !m_current->repeat) {
        m_current.reset();
    } else if (m_current) {
        ++m_shown;
    }
    uint32_t shownBefore = m_shown;
    m_tapping = m_tap && (!m_tapWanted || m_tapWanted());
    OutputFrame frame = show(counter / ticksPerVsync(outputStandard()));
    frame.repeats = shownBefore;
    frame.counter = counter;
    frame.time = at;
    if (m_tapping && m_pictures == 0) {
        m_tap(frame);
        // What the tap left in the frame's lines (storage it is done with) makes the next frame's.
        m_spareLines = std::move(frame.bytes);
        frame.bytes.clear();
    } else if (m_tapping) {
        OutputFrame copy = frame;
        m_tap(copy);
    }
    m_history.push_back(std::move(frame));
    if (m_history.size() > kHistory)
        m_history.pop_front();
    if (m_history.size() > m_pictures)
        m_history[m_history.size() - 1 - m_pictures].bytes.clear();
}

OutputFrame VideoReadDma::show(uint64_t vsync)
{
    int standard = outputStandard();
    const VideoStandard& s = videoStandard(standard);
    OutputFrame frame;
    frame.vsync = vsync;
    frame.standard = standard;
    frame.width = s.width;
    frame.lines = s.fieldBased() ? s.height / 2 : s.height;
    uint32_t colour1 = m_registers.value(m_reg.colour1), colour2 = m_registers.value(m_reg.colour2);
    frame.forced = {uint16_t(colour2 & 0x3FF), uint16_t(colour1 & 0x3FF), uint16_t((colour1 >> 16) & 0x3FF)};
    frame.forceY = colour2 & kForce;
    frame.forceCb = colour1 & kForce;
    frame.forceCr = colour1 & (kForce << 16);
    // On a field-based output the even vertical syncs carry the first field in time.
    bool firstInTime = vsync % 2 == 0;
    int slotField = firstInTime == s.upperFieldFirst ? 0 : 1;
    frame.field = s.fieldBased() ? slotField : -1;
    if (!m_current)
        return frame;
    frame.address = m_current->address;
    frame.format = m_current->format;
    frame.lineMode = m_current->lineMode;
    if (frame.format < 0 || frame.format > 3) {
        m_log.line("%s: command at 0x%08x without a packing the engine knows: black", m_reg.name, frame.address);
        m_current.reset();
        return frame;
    }
    // Line modes 0 and 1 take one field of a frame stored line by line, starting with the upper (0) or the
    // lower (1) and alternating while the picture repeats; line mode 2 takes consecutive lines.
    if (!s.fieldBased() || frame.lineMode == 2) {
        readLines(frame, 0, 1);
    } else {
        frame.field = int((frame.lineMode + m_shown) % 2);
        readLines(frame, frame.field, 2);
    }
    return frame;
}

void VideoReadDma::readLines(OutputFrame& frame, int firstRow, int rowStep)
{
    size_t bpl = bytesPerLine(frame.width, frame.format);
    size_t first = frame.address + firstRow * bpl;
    size_t stride = rowStep * bpl;
    if (first + (frame.lines - 1) * stride + bpl > m_memory.size()) {
        m_log.line("%s: picture at 0x%08x reaches beyond board memory: black", m_reg.name, frame.address);
        m_current.reset();
        return;
    }
    frame.picture = true;
    if ((m_pictures == 0 && !m_tapping) || (frame.forceY && frame.forceCb && frame.forceCr))
        return;
    m_memory.settle({first, bpl, stride, uint64_t(frame.lines)}, false);
    frame.bytes = std::move(m_spareLines);
    m_spareLines.clear();
    frame.bytes.resize(frame.lines * bpl);
    for (int line = 0; line < frame.lines; ++line)
        memcpy(&frame.bytes[line * bpl], m_memory.data() + first + line * stride, bpl);
}

void VideoReadDma::registerWritten(int reg, uint32_t value)
{
    if (reg == m_reg.enable) {
        // Vertical syncs count from now: the engine was idle or played everything up to now.
        m_lastIndex = m_clock.tickIndex(Machine::Clock::get().now());
        return;
    }
    if (!(value & kStart))
        return;
    uint32_t address = m_registers.value(m_reg.address) & 0x1FFFFFFF;
    if (address % kAlignment != 0) {
        m_log.line("%s: command at 0x%08x is not 128-byte aligned: ignored", m_reg.name, address);
        return;
    }
    int sequence = (value >> 24) & 3;
    m_pending = Command{address, sequence == 3 ? 0 : sequence, packingFormat(value), bool(value & kRepeat)};
}

}  // namespace Emulator
