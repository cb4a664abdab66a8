// Late fields at a box's main output.
#include <Hl40Testing/OutputWatch.h>

namespace Hl40Testing {

OutputWatch::OutputWatch(Emulator::Box& box)
{
    for (const Emulator::OutputFrame& field : box.outputFrames(Emulator::VideoOutput::Main)) {
        m_lastVsync = field.vsync;
        m_leftOnShow = field.picture ? field.address : m_leftOnShow;
    }
}

void OutputWatch::count(const Emulator::OutputFrame& field)
{
    if (m_started && field.vsync != m_lastVsync + 1)
        late += field.vsync - m_lastVsync - 1;
    m_lastVsync = field.vsync;
    if (!field.picture || (!m_started && field.address == m_leftOnShow)) {
        late += m_started ? 1 : 0;
        return;
    }
    if (field.field == 0) {
        late += m_started && field.address == m_lastUpperAddress ? 1 : 0;
        m_lastUpperAddress = field.address;
    }
    fields += m_started ? 1 : 0;
    m_started = true;
}

}  // namespace Hl40Testing
