// The box's QuickTime clock: ClockGetTime reads the board clock through the clock driver.
#include "VlnClock.h"

namespace {

// Gives QuickTime a clock whose time is read from the box's hardware. Construction opens the
// system microsecond clock, then connects to the first box found and reads its scale once. After
// that, getTime pairs this stored scale with a fresh value from the driver at each call.
constexpr long kNoHardware = -200;

}  // namespace

VlnClock::VlnClock(ComponentInstance self) : m_self(self), m_target(self), m_finder(g_clockDriverName)
{
    if (OSErr error = OpenADefaultComponent(clockComponentType, systemMicrosecondClock, &m_microsecondClock))
        throw long(error);
    const VlnDeviceInfo* box = m_finder.getDeviceInfo(0);
    // The count is tested first, so box is not dereferenced when there is no device.
    if (m_finder.getNumberOfDevices() == 0 || m_device.init(box->service) != KERN_SUCCESS ||
        m_device.getClockScale(&m_scale) != KERN_SUCCESS) {
        // The destructor does not run when a constructor throws, so the microsecond clock is
        // closed here.
        CloseComponent(m_microsecondClock);
        throw kNoHardware;
    }
}

VlnClock::~VlnClock()
{
    CloseComponent(m_microsecondClock);
}

ComponentResult VlnClock::target(ComponentInstance target)
{
    // The inner clock is retargeted first; if it refuses, m_target keeps its old value.
    if (ComponentResult error = CallComponentTarget(m_microsecondClock, target))
        return error;
    m_target = target;
    return noErr;
}

ComponentResult VlnClock::getTime(TimeRecord* time) const
{
    if (!time)
        return paramErr;
    int64_t value = 0;
    if (kern_return_t result = m_device.getClockValue(&value))
        return ComponentResult(result);
    time->scale = TimeScale(m_scale);
    // A value of 0x100000002 becomes hi 1, lo 2. The record is written only after the driver call
    // succeeds, and its base is left alone.
    time->value = wide{int32_t(value >> 32), uint32_t(value)};
    return noErr;
}

ComponentResult VlnClockVersion(VlnClock*)
{
    return 0x10000;
}

ComponentResult VlnClockGetTime(VlnClock* clock, TimeRecord* time)
{
    return clock->getTime(time);
}
