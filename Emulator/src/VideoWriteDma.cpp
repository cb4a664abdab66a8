// Video write engine: commands, input vertical syncs, field placement and time stamps.
#include "VideoWriteDma.h"

#include "Log.h"
#include "VideoStandards.h"

#include <cstring>

namespace Emulator {

namespace {

constexpr uint32_t kStart = 1u << 31;
constexpr uint32_t kEnable = 1;
// The engine stores whole 128-byte bursts: a picture must start on one.
constexpr uint32_t kAlignment = 128;

// A picture that does not fill the input's raster, at that raster: what lies outside it (all, without one) is
// black.
Picture fitted(const Picture* picture, int width, int height)
{
    Picture fit(width, height);
    if (!picture)
        return fit;
    for (int y = 0; y < std::min(height, picture->height()); ++y)
        for (int x = 0; x < std::min(width, picture->width()); ++x)
            fit.at(x, y) = picture->at(x, y);
    return fit;
}

}  // namespace

VideoWriteDma::VideoWriteDma(RegisterBlock& registers, InterruptBlock& interrupts, const BoardClock& clock,
                             BoardMemory& memory, const VideoSignals& signals, const Log& log)
    : m_registers(registers), m_interrupts(interrupts), m_clock(clock), m_memory(memory), m_signals(signals),
      m_log(log)
{
    for (int reg : {Reg::VideoWriteControl, Reg::VideoWriteControl2, Reg::InputSelection, Reg::AnalogInputControl})
        registers.addHandler(reg, this);
}

void VideoWriteDma::reset(Machine::Time now)
{
    m_command.reset();
    m_lastVsync = now;
    m_picture.reset();
    m_packed.clear();
}

// The selected input (register 125 bits 1-0), while the engine is enabled and expects its standard.
const VideoSignal* VideoWriteDma::capturedSignal() const
{
    uint32_t control2 = m_registers.value(Reg::VideoWriteControl2);
    if (!(control2 & kEnable))
        return nullptr;
    const std::optional<VideoSignal>& signal = m_signals.input(int(m_registers.value(Reg::InputSelection) & 3));
    if (!signal || videoStandard(signal->standard).writeCode != ((control2 >> 4) & 0x1F))
        return nullptr;
    return &*signal;
}

Machine::Time VideoWriteDma::nextEvent() const
{
    const VideoSignal* signal = capturedSignal();
    return signal ? signal->vsyncTime(signal->vsyncAfter(m_lastVsync)) : Machine::kForever;
}

void VideoWriteDma::runEvent(Machine::Time at)
{
    const VideoSignal& signal = *capturedSignal();
    uint64_t vsync = signal.vsyncAfter(m_lastVsync);
    m_lastVsync = at;
    if (m_command) {
        store(*m_command, signal, vsync);
        m_command.reset();
        m_registers.setBits(Reg::VideoWriteControl, kStart, 0);
    }
    m_registers.setValue(Reg::VideoWriteTimeStamp, m_clock.counterAt(m_clock.tickIndex(at)));
    const uint32_t perFrame = videoStandard(signal.standard).vsyncsPerFrame();
    if (signal.extras && m_extrasSink && (vsync - 1) % perFrame == 0) {
        const uint64_t frame = (vsync - 1) / perFrame;
        m_extrasSink(signal.extras(frame), signal.vsyncTime((frame + 1) * perFrame));
    }
    // Bit 24 is the field that begins: 1 (the second) after a first field ended, 0 after a second field or
    // a progressive frame.
    bool secondBegins = videoStandard(signal.standard).fieldBased() && vsync % 2 == 1;
    if (secondBegins)
        m_interrupts.raise(kFieldBit);
    else
        m_interrupts.clear(kFieldBit);
    m_interrupts.raise(kVsyncBit);
}

const std::vector<uint8_t>& VideoWriteDma::packedFrame(const VideoSignal& signal, uint64_t frame, int format)
{
    const VideoStandard& s = videoStandard(signal.standard);
    m_packedAhead = signal.packed ? signal.packed(frame, format) : nullptr;
    if (m_packedAhead && m_packedAhead->size() == bytesPerLine(s.width, format) * size_t(s.height))
        return *m_packedAhead;
    std::shared_ptr<const Picture> picture = signal.source(frame);
    if (picture != m_picture || format != m_packedFormat || !picture) {
        // A picture of the raster's size, the usual case, is packed as it is: copying it costs as much again.
        if (picture && picture->width() == s.width && picture->height() == s.height)
            packPicture(*picture, format, m_packed);
        else
            packPicture(fitted(picture.get(), s.width, s.height), format, m_packed);
        m_picture = picture;
        m_packedFormat = format;
    }
    return m_packed;
}

// The field (or frame) that ended at vertical sync `vsync` goes to the command's address: consecutive lines in
// line mode 2; in line modes 0 and 1 one line in two of a frame whose lines lie `pitch` bytes apart, from the
// first line (0) or the second (1).
void VideoWriteDma::store(const Command& command, const VideoSignal& signal, uint64_t vsync)
{
    if (command.format < 0 || command.format > 3) {
        m_log.line("video write command at 0x%08x without a packing the engine knows: nothing stored",
                   command.address);
        return;
    }
    const VideoStandard& s = videoStandard(signal.standard);
    bool fields = s.fieldBased();
    uint64_t frame = (vsync - 1) / s.vsyncsPerFrame();
    bool firstField = (vsync - 1) % 2 == 0;
    int firstRow = fields ? (firstField == s.upperFieldFirst ? 0 : 1) : 0;
    int rowStep = fields ? 2 : 1;
    int lines = s.height / rowStep;
    size_t bpl = bytesPerLine(s.width, command.format);
    size_t offset = command.lineMode == 1 ? command.pitch : 0;
    size_t stride = command.lineMode == 2 ? bpl : 2 * size_t(command.pitch);
    size_t end = command.address + offset + (lines - 1) * stride + bpl;
    if (end > m_memory.size()) {
        m_log.line("video write command at 0x%08x reaches beyond board memory: nothing stored", command.address);
        return;
    }
    const std::vector<uint8_t>& packed = packedFrame(signal, frame, command.format);
    m_memory.settle({command.address + offset, bpl, stride, uint64_t(lines)}, true);
    uint8_t* destination = m_memory.data() + command.address + offset;
    for (int line = 0; line < lines; ++line)
        memcpy(destination + line * stride, &packed[(firstRow + line * rowStep) * bpl], bpl);
}

void VideoWriteDma::registerWritten(int reg, uint32_t value)
{
    if (reg == Reg::VideoWriteControl) {
        if (!(value & kStart))
            return;
        uint32_t address = m_registers.value(Reg::VideoWriteAddress) & 0x1FFFFFFF;
        if (address % kAlignment != 0) {
            m_log.line("video write command at 0x%08x is not 128-byte aligned: ignored", address);
            m_registers.setBits(Reg::VideoWriteControl, kStart, 0);
            return;
        }
        // The command is for the field (or frame) in progress: it is stored at the next vertical sync.
        int sequence = (value >> 24) & 3;
        uint32_t pitch = ((m_registers.value(Reg::VideoWriteControl2) >> 16) & 0x7FF) * 4;
        m_command = Command{address, sequence == 3 ? 0 : sequence, packingFormat(value), pitch};
        return;
    }
    restart(Machine::Clock::get().now());
}

}  // namespace Emulator
