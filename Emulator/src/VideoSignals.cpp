// Connections of the genlock reference and the video inputs, and their vertical sync times.
#include "VideoSignals.h"

#include "RegisterBlock.h"
#include "VideoStandards.h"

namespace Emulator {

namespace {

using u128 = unsigned __int128;

constexpr uint32_t kComponentSelected = 1u << 16;  // register 126

}  // namespace

// Rounds up to a whole nanosecond, in 128 bits because the product can outgrow 64. For standard 0
// (30000/1001, two syncs per frame) sync 1 comes 1001e9 / 60000 = 16683333.3, so 16683334 ns after
// the connection.
Machine::Time VideoSignal::vsyncTime(uint64_t number) const
{
    const VideoStandard& s = videoStandard(standard);
    u128 scaled = u128(number) * s.rateDenominator * Machine::kNanosPerSecond;
    u128 perSecond = u128(s.rateNumerator) * s.vsyncsPerFrame();
    return connectedAt + Machine::Time((scaled + perSecond - 1) / perSecond);
}

// Rounds down where vsyncTime rounds up, so asking at the exact time of sync n gives n + 1: in
// standard 0, 16683333 ns gives 1 and 16683334 gives 2. The write engine steps from sync to sync
// this way; rounding vsyncTime down would make it find the same sync again.
uint64_t VideoSignal::vsyncAfter(Machine::Time at) const
{
    // The difference below would be negative and turn into a huge unsigned number.
    if (at < connectedAt)
        return 1;
    const VideoStandard& s = videoStandard(standard);
    u128 elapsed = u128(at - connectedAt) * s.rateNumerator * s.vsyncsPerFrame();
    return uint64_t(elapsed / (u128(s.rateDenominator) * Machine::kNanosPerSecond)) + 1;
}

Machine::Time VideoSignal::framesDuration(uint64_t frames) const
{
    const VideoStandard& s = videoStandard(standard);
    u128 scaled = u128(frames) * s.rateDenominator * Machine::kNanosPerSecond;
    return Machine::Time((scaled + s.rateNumerator - 1) / s.rateNumerator);
}

void VideoSignals::connectReference(int standard, Machine::Time at)
{
    // The counter is shared with the inputs and keeps counting through disconnections.
    m_reference = VideoSignal{standard, {}, at, ++m_generation, {}, {}};
}

VideoSignal VideoSignals::makeSignal(int standard, PictureSource source, Machine::Time at)
{
    if (!source) {
        const VideoStandard& s = videoStandard(standard);
        // Drawn once and shared: the write engine compares picture pointers and packs an unchanged
        // picture only once per format.
        auto bars = std::make_shared<const Picture>(Picture::bars(s.width, s.height, s.highDefinition));
        source = [bars](uint64_t) { return bars; };
    }
    return VideoSignal{standard, std::move(source), at, ++m_generation, {}, {}};
}

void VideoSignals::connectInput(VideoInput input, int standard, PictureSource source, Machine::Time at,
                                ExtrasSource extras, PackedSource packed)
{
    if (input == VideoInput::Analog)
        connectAnalog(AnalogConnector::Composite, standard, std::move(source), at);
    else
        m_inputs[int(input)] = makeSignal(standard, std::move(source), at);
    std::optional<VideoSignal>& signal =
        input == VideoInput::Analog ? m_analog[int(AnalogConnector::Composite)] : m_inputs[int(input)];
    // makeSignal leaves both empty, so they are set on the stored signal.
    signal->extras = std::move(extras);
    signal->packed = std::move(packed);
}

void VideoSignals::disconnectInput(VideoInput input)
{
    if (input == VideoInput::Analog)
        disconnectAnalog(AnalogConnector::Composite);
    else
        m_inputs[int(input)].reset();
}

void VideoSignals::connectAnalog(AnalogConnector connector, int standard, PictureSource source, Machine::Time at)
{
    m_analog[int(connector)] = makeSignal(standard, std::move(source), at);
}

const std::optional<VideoSignal>& VideoSignals::input(int number) const
{
    static const std::optional<VideoSignal> none;
    if (number == int(VideoInput::Analog)) {
        // With this bit set there is no fallback: an empty component connector means no signal.
        if (m_registers.value(Reg::AnalogInputControl) & kComponentSelected)
            return m_analog[int(AnalogConnector::Component)];
        const std::optional<VideoSignal>& composite = m_analog[int(AnalogConnector::Composite)];
        // Composite wins when both are connected.
        return composite ? composite : m_analog[int(AnalogConnector::YC)];
    }
    // The write engine's two-bit selection can ask for 3, which gets the empty signal.
    return number > 0 && number < kInputCount ? m_inputs[number] : none;
}

}  // namespace Emulator
