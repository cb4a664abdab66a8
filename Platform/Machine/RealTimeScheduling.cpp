// The one place that decides how a thread is put ahead of ordinary work, from what the process may do.
#include "Machine/RealTimeScheduling.h"

#include "RealtimeKit.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

namespace Machine {

namespace {

constexpr int kCapSysNice = 23;
constexpr int kBestNice = -20;

bool hasSysNiceCapability()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line holds a hexadecimal mask, so the right is bit 23: a mask of 800000 gives true,
        // 400000 false.
        if (line.rfind("CapEff:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> kCapSysNice) & 1;
    }
    return false;
}

int softLimit(int resource)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0)
        return 0;
    // Capped at 99 so that an unlimited or very large value fits an int; a failed query counts as
    // no right at all.
    return limit.rlim_cur == RLIM_INFINITY ? 99 : int(std::min<rlim_t>(limit.rlim_cur, 99));
}

int currentNice()
{
    errno = 0;  // -1 is a nice value as well as the error
    const int nice = getpriority(PRIO_PROCESS, 0);
    return errno ? 0 : nice;
}

// RealtimeKit grants real time only to a process that bounds its threads' CPU time without a blocking call, so that
// a runaway thread cannot take the computer: the limit it requires, set once.
bool limitRealTimeRun(long long micros)
{
    static std::once_flag once;
    static bool limited = false;
    // The first caller's value stands for the whole process; later calls just get the stored
    // outcome, failure included.
    std::call_once(once, [micros] {
        rlimit limit{};
        // A hard limit already as low as required is left alone, because it satisfies the daemon.
        if (getrlimit(RLIMIT_RTTIME, &limit) == 0 && limit.rlim_max != RLIM_INFINITY &&
            limit.rlim_max <= rlim_t(micros)) {
            limited = true;
            return;
        }
        // The hard limit is lowered too, which a process without privileges cannot undo.
        limit.rlim_cur = limit.rlim_max = rlim_t(micros);
        limited = setrlimit(RLIMIT_RTTIME, &limit) == 0;
    });
    return limited;
}

// The calling thread's through pthreads, so that the library's own record of its policy stays true for those who
// read it there; another thread's by its id.
bool setPolicy(pid_t tid, int policy, int priority)
{
    sched_param parameter{};
    parameter.sched_priority = priority;
    if (tid == gettid())
        return pthread_setschedparam(pthread_self(), policy, &parameter) == 0;
    return sched_setscheduler(tid, policy, &parameter) == 0;
}

}  // namespace

SchedulingRights SchedulingRights::ofThisProcess()
{
    SchedulingRights rights;
    rights.mayTakeRealTime = hasSysNiceCapability();
    rights.realTimeLimit = softLimit(RLIMIT_RTPRIO);
    const int niceRight = softLimit(RLIMIT_NICE);
    rights.ordinaryNice = currentNice();
    // RLIMIT_NICE counts upwards from nice 20: a limit of 30 allows nice -10. A limit of 0 gives
    // 20, so the minimum keeps the current nice.
    rights.niceLimit = rights.mayTakeRealTime ? kBestNice : std::min(rights.ordinaryNice, niceRight ? 20 - niceRight : 20);
    // The daemon is asked only when the process has no real-time right of its own, which spares
    // the others the wait for the bus.
    if (!rights.mayTakeRealTime && rights.realTimeLimit == 0)
        rights.askRealtimeKit();
    return rights;
}

void SchedulingRights::askRealtimeKit()
{
    // Without an answer the kit fields keep their defaults and realtimeKit is not set.
    if (std::optional<RealtimeKit::Limits> kit = RealtimeKit::limits()) {
        realtimeKit = true;
        kitMaxPriority = kit->maxPriority;
        kitMinNice = kit->minNice;
        kitRealTimeLimitMicros = kit->realTimeLimitMicros;
    }
}

RealTimeScheduling::RealTimeScheduling(const SchedulingRights& rights) : m_rights(rights)
{
    // The order matters: the capability wins over the resource limit, and both win over the
    // daemon. Outside Way::Nice, m_top is therefore at least 1, which the clamp in priorityFor
    // relies on.
    if (rights.mayTakeRealTime) {
        m_way = Way::Scheduler;
        m_top = kHighestAsked;
    } else if (rights.realTimeLimit > 0) {
        m_way = Way::Scheduler;
        m_top = std::min(rights.realTimeLimit, kHighestAsked);
    } else if (rights.realtimeKit && rights.kitMaxPriority > 0 && rights.kitRealTimeLimitMicros > 0) {
        m_way = Way::RealtimeKit;
        m_top = std::min(rights.kitMaxPriority, kHighestAsked);
    } else {
        m_way = Way::Nice;
        m_top = 0;
    }
    // The daemon sets the nice value only where it reaches lower than the process can: -15 from
    // the kit against an own limit of 0 gives -15 through the daemon.
    m_niceFromKit = rights.realtimeKit && rights.kitMinNice < rights.niceLimit;
    m_nice = m_niceFromKit ? rights.kitMinNice : rights.niceLimit;
}

int RealTimeScheduling::priorityFor(int asked) const
{
    if (m_way == Way::Nice || asked <= 0)
        return 0;
    // Keeps the distance from the top: with m_top 20, kHighestAsked gives 20 and three below it
    // gives 17. What would fall under 1 shares priority 1, so a low limit can merge different
    // requests.
    return std::clamp(m_top - (kHighestAsked - asked), 1, m_top);
}

std::string RealTimeScheduling::description() const
{
    const std::string nice = "nice " + std::to_string(m_nice) + (m_niceFromKit ? " through RealtimeKit" : "");
    switch (m_way) {
    case Way::Scheduler:
        return "SCHED_FIFO, priorities up to " + std::to_string(m_top) +
               (m_rights.mayTakeRealTime ? " (the process's own right)" : " (RLIMIT_RTPRIO)");
    case Way::RealtimeKit:
        return "SCHED_RR through RealtimeKit, priorities up to " + std::to_string(m_top) + "; else " + nice;
    case Way::Nice:
        break;
    }
    return "none, " + nice + ": a busy computer can make the box late (see the README on real-time rights)";
}

bool RealTimeScheduling::apply(pid_t tid, int asked, bool boundedWork) const
{
    const int priority = priorityFor(asked);
    if (asked <= 0) {
        // A thread RealtimeKit made real-time keeps its reset-on-fork flag, which only a privileged caller may clear.
        setPolicy(tid, SCHED_OTHER | (m_way == Way::RealtimeKit ? SCHED_RESET_ON_FORK : 0), 0);
        // Undoes an earlier applyNice as well, going back to the nice value read when the rights
        // were gathered.
        setpriority(PRIO_PROCESS, id_t(tid), m_rights.ordinaryNice);
        return false;
    }
    // Through RealtimeKit the process runs under RLIMIT_RTTIME, which signals a real-time thread
    // that runs too long without blocking, so only bounded work goes that way. A refusal falls
    // through to nice, and the result is true only for real time.
    if (priority > 0 && (m_way == Way::Scheduler || boundedWork) && applyRealTime(tid, priority))
        return true;
    applyNice(tid, m_nice);
    return false;
}

bool RealTimeScheduling::lend(pthread_t holder, int asked) const
{
    // Needs a direct change to another thread, so neither the daemon nor nice can lend. An asked
    // value of 0 or less gives priority 0, which SCHED_FIFO refuses, so that also returns false.
    if (m_way != Way::Scheduler)
        return false;
    sched_param parameter{};
    parameter.sched_priority = priorityFor(asked);
    return pthread_setschedparam(holder, SCHED_FIFO, &parameter) == 0;
}

bool RealTimeScheduling::applyRealTime(pid_t tid, int priority) const
{
    // The limit has to be in place before the request, as the daemon checks it.
    if (m_way == Way::RealtimeKit)
        return limitRealTimeRun(m_rights.kitRealTimeLimitMicros) && RealtimeKit::makeRealtime(tid, priority);
    return setPolicy(tid, SCHED_FIFO, priority);
}

bool RealTimeScheduling::applyNice(pid_t tid, int nice) const
{
    if (m_niceFromKit)
        return RealtimeKit::makeHighPriority(tid, nice);
    return setpriority(PRIO_PROCESS, id_t(tid), nice) == 0;
}

const RealTimeScheduling& RealTimeScheduling::process()
{
    // Chosen and printed on first use, then kept for good; the object is not destroyed, so threads
    // still running at exit can use it.
    static const RealTimeScheduling* chosen = [] {
        auto* scheduling = new RealTimeScheduling(SchedulingRights::ofThisProcess());
        std::fprintf(stderr, "%s: real-time priority: %s\n", program_invocation_short_name,
                     scheduling->description().c_str());
        return scheduling;
    }();
    return *chosen;
}

}  // namespace Machine
