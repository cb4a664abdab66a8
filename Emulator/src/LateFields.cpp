// Late fields at a box's output.
#include <Emulator/LateFields.h>

namespace Emulator {

namespace {

// The syncs a command plays its picture in: both fields of a stored frame on a field-based output, else one.
uint32_t syncsOfCommand(const OutputFrame& field)
{
    return field.field >= 0 && field.lineMode != 2 ? 2 : 1;
}

}  // namespace

void LateFields::count(const OutputFrame& field)
{
    if (m_started && field.vsync > m_lastVsync + 1)
        late += field.vsync - m_lastVsync - 1;
    m_lastVsync = field.vsync;
    if (!m_started) {
        m_started = field.picture && field.address != m_leftOnShow;
        return;
    }
    if (!field.picture) {
        ++late;
        return;
    }
    late += field.repeats >= syncsOfCommand(field) ? 1 : 0;
    ++fields;
}

}  // namespace Emulator
