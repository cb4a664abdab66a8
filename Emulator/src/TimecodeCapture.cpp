// Timecode words and their status as the capture hardware presents them.
#include "TimecodeCapture.h"

namespace Emulator {

void TimecodeCapture::set(std::optional<TimecodeWords> first, std::optional<TimecodeWords> second)
{
    m_first = first;
    m_second = second;
    publish();
}

void TimecodeCapture::setEmbedded(TimecodeWords second)
{
    m_second = second;
    publish();
}

// An absent timecode reads as zero words.
void TimecodeCapture::publish()
{
    TimecodeWords none{};
    const TimecodeWords& first = m_first.value_or(none);
    const TimecodeWords& second = m_second.value_or(none);
    m_registers.setValue(Reg::Timecode1First, first[0]);
    m_registers.setValue(Reg::Timecode1First + 1, first[1]);
    m_registers.setValue(Reg::Timecode2First, second[0]);
    m_registers.setValue(Reg::Timecode2First + 1, second[1]);
    m_registers.setValue(Reg::TimecodeStatus, (m_first ? 1u : 0u) | (m_second ? 2u : 0u));
}

}  // namespace Emulator
