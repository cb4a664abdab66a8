// How threads that stand in for hardware and kernel, and programs' time-constraint threads, get ahead of ordinary
// work: the system's real-time policy where the process may take it, RealtimeKit where it may not, a low nice value
// where neither grants real time.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <string>

namespace Machine {

// What the process may do about its threads' scheduling.
struct SchedulingRights {
    bool mayTakeRealTime = false;  // the capability to set any policy (root's)
    int realTimeLimit = 0;         // RLIMIT_RTPRIO: the highest real-time priority it may take without it
    int niceLimit = 0;             // the lowest nice value it may set itself (RLIMIT_NICE, or -20)
    int ordinaryNice = 0;          // the process's own, which a thread takes again when it asks for nothing more
    bool realtimeKit = false;      // RealtimeKit answers on the system bus
    int kitMaxPriority = 0;        // what RealtimeKit grants at most
    int kitMinNice = 0;
    long long kitRealTimeLimitMicros = 0;  // the RLIMIT_RTTIME it requires of its clients, at most

    // This process's rights; RealtimeKit is asked only when the process may take no real time itself.
    static SchedulingRights ofThisProcess();
    // Fills the RealtimeKit fields from the daemon on the system bus; they stay empty when none answers.
    void askRealtimeKit();
};

class RealTimeScheduling {
public:
    enum class Way {
        Scheduler,    // SCHED_FIFO, taken by the process itself
        RealtimeKit,  // SCHED_RR, granted by rtkit-daemon
        Nice,         // no real time: the best nice value the process may have
    };

    // The highest priority any thread asks for (the machine clock's, Machine::kClockThreadPriority): the top of
    // whatever range the rights allow.
    static constexpr int kHighestAsked = 62;
    // The kernel host's service of its programs (their calls and the events it sends them, and a program's side of
    // that transport): a program's request to the box passes there, as a system call would.
    static constexpr int kKernelServicePriority = 58;
    // A program's time-constraint threads (the playback SDK's notifications, the player's feeders, the audio I/O).
    static constexpr int kTimeConstraintPriority = 50;

    explicit RealTimeScheduling(const SchedulingRights& rights);

    Way way() const { return m_way; }
    // The real-time priority a thread asking for `asked` (1 to kHighestAsked) gets: the same order below the top of
    // the allowed range, never below 1; 0 in the nice way.
    int priorityFor(int asked) const;
    // The nice value a thread that asks for priority gets where it gets no real time.
    int nice() const { return m_nice; }
    // The line said at start: which way the process's threads are scheduled.
    std::string description() const;

    // Gives thread `tid` of this process the real-time priority `asked`, or back the ordinary policy when 0.
    // `boundedWork`: the thread only ever waits on the clock or a queue between short pieces of work; a thread that
    // may compute at length (a decoder) is given real time only by the process's own right, never through
    // RealtimeKit, whose CPU-time limit would end the process. True when the thread runs at real-time priority;
    // false when it got a nice value instead (or nothing).
    bool apply(pid_t tid, int asked, bool boundedWork = true) const;
    // Lends priority `asked` to a thread that holds a lock a thread of that priority waits for; the holder takes
    // its own back with apply. Only a process that sets policies itself lends: through RealtimeKit each change
    // would be a call to its daemon, which limits how many a process makes. False when nothing was lent.
    bool lend(pthread_t holder, int asked) const;

    // This process's, chosen on first use from its rights; the first use says the line on standard error.
    static const RealTimeScheduling& process();

private:
    bool applyRealTime(pid_t tid, int priority) const;
    bool applyNice(pid_t tid, int nice) const;

    SchedulingRights m_rights;
    Way m_way;
    int m_top;   // the highest real-time priority the way allows
    int m_nice;  // the best nice value, and whether RealtimeKit gives it
    bool m_niceFromKit;
};

}  // namespace Machine
