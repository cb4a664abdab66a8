// Host time is the machine clock's time in nanoseconds, so it follows the virtual clock in tests.
#include <CoreAudio/HostTime.h>

#include <Machine/Clock.h>

extern "C" {

uint64_t AudioGetCurrentHostTime(void) { return static_cast<uint64_t>(Machine::Clock::get().now()); }
double AudioGetHostClockFrequency(void) { return 1e9; }
uint64_t AudioConvertHostTimeToNanos(uint64_t hostTime) { return hostTime; }
uint64_t AudioConvertNanosToHostTime(uint64_t nanos) { return nanos; }

}  // extern "C"
