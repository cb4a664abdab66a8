// Connections of the genlock reference and the video inputs, and their vertical sync times.
#include "VideoSignals.h"

#include "VideoStandards.h"

namespace Emulator {

namespace {

using u128 = unsigned __int128;

}  // namespace

Machine::Time VideoSignal::vsyncTime(uint64_t number) const
{
    const VideoStandard& s = videoStandard(standard);
    u128 scaled = u128(number) * s.rateDenominator * Machine::kNanosPerSecond;
    u128 perSecond = u128(s.rateNumerator) * s.vsyncsPerFrame();
    return connectedAt + Machine::Time((scaled + perSecond - 1) / perSecond);
}

uint64_t VideoSignal::vsyncAfter(Machine::Time at) const
{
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
    m_reference = VideoSignal{standard, {}, at, ++m_generation};
}

void VideoSignals::connectInput(VideoInput input, int standard, PictureSource source, Machine::Time at)
{
    if (!source) {
        const VideoStandard& s = videoStandard(standard);
        auto bars = std::make_shared<const Picture>(Picture::bars(s.width, s.height, s.highDefinition));
        source = [bars](uint64_t) { return bars; };
    }
    m_inputs[int(input)] = VideoSignal{standard, std::move(source), at, ++m_generation};
}

const std::optional<VideoSignal>& VideoSignals::input(int number) const
{
    static const std::optional<VideoSignal> none;
    return number >= 0 && number < kInputCount ? m_inputs[number] : none;
}

}  // namespace Emulator
