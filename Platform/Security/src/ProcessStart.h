// A process's start time, which tells it apart from a later process that reuses its id.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace Security {

// Clock ticks since boot at which the process started (field 22 of /proc/<pid>/stat); 0 if it does not run
// (or has ended and waits to be reaped).
uint64_t processStartTime(pid_t pid);

}  // namespace Security
