// Host time: the machine clock's count, in nanoseconds.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint64_t AudioGetCurrentHostTime(void);
double AudioGetHostClockFrequency(void);
uint64_t AudioConvertHostTimeToNanos(uint64_t hostTime);
uint64_t AudioConvertNanosToHostTime(uint64_t nanos);

#ifdef __cplusplus
}
#endif
