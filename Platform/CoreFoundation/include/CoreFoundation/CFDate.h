// Points in time: seconds since 1 January 2001 00:00:00 UTC, read from the machine clock.
#pragma once

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef double CFTimeInterval;
typedef CFTimeInterval CFAbsoluteTime;

#define kCFAbsoluteTimeIntervalSince1970 978307200.0

// Follows the machine clock. In virtual time (tests) it moves only as the test advances the clock, and counts
// from 2001 at the machine clock's zero.
CFAbsoluteTime CFAbsoluteTimeGetCurrent(void);

typedef const struct CFDateObject* CFDateRef;
CFTypeID CFDateGetTypeID(void);
CFDateRef CFDateCreate(CFAllocatorRef allocator, CFAbsoluteTime at);
CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date);

CF_EXTERN_C_END
