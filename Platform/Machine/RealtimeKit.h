// RealtimeKit's client: rtkit-daemon on the system bus grants real time to the threads of processes that may not
// take it themselves, as desktop sound servers ask for it.
#pragma once

#include <sys/types.h>

#include <optional>

namespace Machine::RealtimeKit {

struct Limits {
    int maxPriority;
    int minNice;
    long long realTimeLimitMicros;  // the RLIMIT_RTTIME a client must have set, at most
};

// What the daemon grants; nothing when no daemon answers on the system bus.
std::optional<Limits> limits();
// Each asks the daemon for a thread of this process; true when granted.
bool makeRealtime(pid_t tid, int priority);
bool makeHighPriority(pid_t tid, int nice);

}  // namespace Machine::RealtimeKit
