// How threads get real-time priority from what the process may do: its own right, RealtimeKit, or a nice value.
#include <Machine/RealTimeScheduling.h>

#include <Hl40Testing/PolkitTestSystem.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using Machine::RealTimeScheduling;
using Machine::SchedulingRights;
using Way = RealTimeScheduling::Way;

// Checks the choice of scheduling way first as plain arithmetic on hand-built SchedulingRights,
// then by its effect on real threads. Tests of the second kind pass apply to onAThread, which runs
// it on a short-lived thread and returns what the kernel then reports as a Seen. The last tests
// take their rights from a running RealtimeKit daemon, which the fixture starts once for the suite
// and without which they skip.
struct Seen {
    int policy;  // without the reset-on-fork flag
    int priority;
    int nice;
    bool answer;  // what the calls answered
};

// Runs `apply` on a thread of its own and reads what that thread became, so that the test's thread keeps its policy.
Seen onAThread(const std::function<bool(pid_t)>& apply)
{
    Seen seen{};
    // The join comes before the return, so seen is completely written by then, and the changed
    // scheduling dies with the thread.
    std::thread([&] {
        const pid_t tid = gettid();
        seen.answer = apply(tid);
        sched_param parameter{};
        // The kernel reports reset-on-fork as a bit ORed into the policy; left in, it would make a
        // comparison with SCHED_RR or SCHED_FIFO fail.
        seen.policy = sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
        sched_getparam(tid, &parameter);
        seen.priority = parameter.sched_priority;
        // On Linux a nice value belongs to a thread, so PRIO_PROCESS with a thread id reads this
        // thread alone.
        seen.nice = getpriority(PRIO_PROCESS, id_t(tid));
    }).join();
    return seen;
}

SchedulingRights root()
{
    SchedulingRights rights;
    rights.mayTakeRealTime = true;
    rights.niceLimit = -20;
    return rights;
}

// niceLimit is the lowest nice value allowed, not the raw resource limit: RLIMIT_NICE 30 means 20
// - 30 = -10, so that row passes -10.
SchedulingRights limited(int realTimeLimit, int niceLimit)
{
    SchedulingRights rights;
    rights.realTimeLimit = realTimeLimit;
    rights.niceLimit = niceLimit;
    return rights;
}

// Adds the daemon's offer to a copy of the given rights, so a row can set both against each other.
// Passing 0 for micros stands for an offer without a time limit, which must not lead to real time.
SchedulingRights withKit(SchedulingRights rights, int maxPriority, int minNice, long long micros = 200000)
{
    rights.realtimeKit = true;
    rights.kitMaxPriority = maxPriority;
    rights.kitMinNice = minNice;
    rights.kitRealTimeLimitMicros = micros;
    return rights;
}

// The machine's clock (62), a work loop (60), a program's time-constraint thread (50) and a low real-time thread.
TEST(RealTimeScheduling, ChoosesTheWayAndKeepsThePrioritiesInOrderWithinWhatIsAllowed)
{
    struct Case {
        const char* name;
        SchedulingRights rights;
        // The process's own real-time right wins even where RealtimeKit offers more: a limit of 10
        // against the daemon's 20 still gives Scheduler.
        Way way;
        // Expected results for requests of 62, 60, 50 and 1. A maximum below 62 shifts them all
        // down alike, but not under 1: with 20 the shift is 42, giving 20, 18, 8 and 1; with 5 it
        // is 57, so 50 ends at 1.
        int clock, workLoop, timeConstraint, low;
        // The lower of the process's own limit and the daemon's: -18 against -15 gives -18, and 0
        // against -15 gives -15.
        int nice;
        const char* said;
    } cases[] = {
        {"root", root(), Way::Scheduler, 62, 60, 50, 1, -20, "SCHED_FIFO, priorities up to 62 (the process's own right)"},
        {"root, RealtimeKit not asked", withKit(root(), 20, -15), Way::Scheduler, 62, 60, 50, 1, -20, "SCHED_FIFO"},
        {"RLIMIT_RTPRIO 99", limited(99, 0), Way::Scheduler, 62, 60, 50, 1, 0, "up to 62 (RLIMIT_RTPRIO)"},
        {"RLIMIT_RTPRIO 20", limited(20, 0), Way::Scheduler, 20, 18, 8, 1, 0, "SCHED_FIFO, priorities up to 20"},
        {"RLIMIT_RTPRIO 5", limited(5, -5), Way::Scheduler, 5, 3, 1, 1, -5, "up to 5 (RLIMIT_RTPRIO)"},
        {"RealtimeKit", withKit(limited(0, 0), 20, -15), Way::RealtimeKit, 20, 18, 8, 1, -15,
         "SCHED_RR through RealtimeKit, priorities up to 20; else nice -15 through RealtimeKit"},
        {"RealtimeKit and RLIMIT_RTPRIO", withKit(limited(10, 0), 20, -15), Way::Scheduler, 10, 8, 1, 1, -15,
         "up to 10 (RLIMIT_RTPRIO)"},
        {"RealtimeKit, RLIMIT_NICE better", withKit(limited(0, -18), 20, -15), Way::RealtimeKit, 20, 18, 8, 1, -18,
         "else nice -18"},
        {"RealtimeKit grants no real time", withKit(limited(0, 0), 0, -11), Way::Nice, 0, 0, 0, 0, -11,
         "none, nice -11 through RealtimeKit: a busy computer can make the box late"},
        {"RealtimeKit without a time limit", withKit(limited(0, 0), 20, -15, 0), Way::Nice, 0, 0, 0, 0, -15, "none"},
        {"RLIMIT_NICE 30", limited(0, -10), Way::Nice, 0, 0, 0, 0, -10, "none, nice -10: a busy computer"},
        {"no right at all", limited(0, 0), Way::Nice, 0, 0, 0, 0, 0, "none, nice 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RealTimeScheduling scheduling(c.rights);
        EXPECT_EQ(scheduling.way(), c.way);
        EXPECT_EQ(scheduling.priorityFor(62), c.clock);
        EXPECT_EQ(scheduling.priorityFor(60), c.workLoop);
        EXPECT_EQ(scheduling.priorityFor(RealTimeScheduling::kTimeConstraintPriority), c.timeConstraint);
        EXPECT_EQ(scheduling.priorityFor(1), c.low);
        // 0 asks for ordinary scheduling and must stay 0, not be lifted to the lowest real-time
        // priority of 1.
        EXPECT_EQ(scheduling.priorityFor(0), 0);
        EXPECT_EQ(scheduling.nice(), c.nice);
        EXPECT_NE(scheduling.description().find(c.said), std::string::npos) << scheduling.description();
    }
}

// What each way does to a real thread; the process runs as root here, so each way is reached through the seam.
TEST(RealTimeScheduling, TheSchedulerWayTakesFifoAndGivesItBack)
{
    // The rights handed to the constructor only steer the choice; the kernel still decides whether
    // the calls of apply succeed.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs the right to real-time policies";
    RealTimeScheduling scheduling(root());
    Seen raised = onAThread([&](pid_t tid) { return scheduling.apply(tid, 60); });
    EXPECT_TRUE(raised.answer);
    EXPECT_EQ(raised.policy, SCHED_FIFO);
    EXPECT_EQ(raised.priority, 60);
    // apply answers whether the thread now has real time, so giving it back answers false; the
    // lambda folds both expected answers into one.
    Seen back = onAThread([&](pid_t tid) { return scheduling.apply(tid, 60) && !scheduling.apply(tid, 0); });
    EXPECT_TRUE(back.answer);
    EXPECT_EQ(back.policy, SCHED_OTHER);
    EXPECT_EQ(back.nice, 0);
}

TEST(RealTimeScheduling, WithoutARealTimeRightAThreadTakesTheBestNiceValue)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs the right to lower nice values";
    RealTimeScheduling scheduling(limited(0, -7));
    Seen raised = onAThread([&](pid_t tid) { return scheduling.apply(tid, 60); });
    // False here means no real time, not that nothing was done: the nice value below has changed.
    EXPECT_FALSE(raised.answer);
    EXPECT_EQ(raised.policy, SCHED_OTHER);
    EXPECT_EQ(raised.nice, -7);
    // Both calls answer false, the first because only the nice value improves, the second because
    // the thread goes back to ordinary scheduling.
    Seen back = onAThread([&](pid_t tid) { return !scheduling.apply(tid, 60) && !scheduling.apply(tid, 0); });
    EXPECT_TRUE(back.answer);
    EXPECT_EQ(back.nice, 0);
}

// The real rtkit-daemon, on a private system bus with its own polkit, in this test's mount namespace.
class RealtimeKitDaemon : public ::testing::Test {
protected:
    // Leaves the reason in s_unavailable instead of failing, so that a computer without
    // RealtimeKit or a private system skips these tests.
    static void SetUpTestSuite()
    {
        // mkdtemp replaces the X's in place, so the name must be a writable array.
        char folderName[] = "/tmp/hl40-rtkit-XXXXXX";
        if (!mkdtemp(folderName)) {
            s_unavailable = "no folder for the private system";
            return;
        }
        s_folder = folderName;
        const std::filesystem::path actions = s_folder / "actions", rules = s_folder / "rules";
        std::filesystem::create_directories(actions);
        std::filesystem::create_directories(rules);
        // With an error code the copy doesn't throw when the policy file is absent; the failure
        // becomes a reason to skip.
        std::error_code error;
        std::filesystem::copy_file("/usr/share/polkit-1/actions/org.freedesktop.RealtimeKit1.policy",
                                   actions / "org.freedesktop.RealtimeKit1.policy", error);
        // As an administrator grants it to those who play and capture outside a desktop session.
        std::ofstream(rules / "50-realtime.rules")
            << "polkit.addRule(function(action, subject) {\n"
               "    if (action.id.indexOf(\"org.freedesktop.RealtimeKit1.\") == 0) return polkit.Result.YES;\n"
               "});\n";
        s_unavailable = error ? "RealtimeKit's polkit actions are not installed"
                              : Hl40Testing::startPolkitTestSystem(s_folder, {}, actions, rules);
        // The daemon needs the private bus and polkit, so it starts only once they are up.
        if (s_unavailable.empty())
            s_unavailable = Hl40Testing::startRealtimeKitTestDaemon();
    }
    static void TearDownTestSuite()
    {
        // Stopped before the removal, since the private system was started on this folder.
        Hl40Testing::stopPolkitTestSystem();
        std::filesystem::remove_all(s_folder);
    }
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, as does a failed ASSERT below.
        if (!s_unavailable.empty())
            GTEST_SKIP() << s_unavailable;
        m_rights.askRealtimeKit();
        ASSERT_TRUE(m_rights.realtimeKit);
    }

    static inline std::filesystem::path s_folder;
    static inline std::string s_unavailable;
    SchedulingRights m_rights;  // none of the process's own, as a person's program has
};

TEST_F(RealtimeKitDaemon, GrantsRoundRobinBelowItsMaximumOnceTheProcessLimitsItsRealTimeRun)
{
    // The expected priority is the maximum less 2, which stays at 1 or more only when the maximum
    // is above 2.
    EXPECT_GT(m_rights.kitMaxPriority, 2);
    RealTimeScheduling scheduling(m_rights);
    ASSERT_EQ(scheduling.way(), Way::RealtimeKit);
    Seen raised = onAThread([&](pid_t tid) { return scheduling.apply(tid, 60); });
    EXPECT_TRUE(raised.answer);
    EXPECT_EQ(raised.policy, SCHED_RR);
    // 60 lies 2 below the top request of 62, and the shift keeps that distance: a maximum of 20
    // gives 18.
    EXPECT_EQ(raised.priority, m_rights.kitMaxPriority - 2);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &limit), 0);
    // RealtimeKit grants real time only to a process whose RLIMIT_RTTIME hard limit is within its
    // own, so apply must have lowered it. The limit covers the whole process and outlasts the
    // thread.
    EXPECT_LE(limit.rlim_max, rlim_t(m_rights.kitRealTimeLimitMicros));
    EXPECT_EQ(limit.rlim_cur, limit.rlim_max);

    Seen back = onAThread([&](pid_t tid) { return scheduling.apply(tid, 60) && !scheduling.apply(tid, 0); });
    EXPECT_TRUE(back.answer);
    EXPECT_EQ(back.policy, SCHED_OTHER);
}

TEST_F(RealtimeKitDaemon, AThreadThatMayComputeAtLengthGetsItsHighPriorityNotRealTime)
{
    RealTimeScheduling scheduling(m_rights);
    // The false marks a thread that may run long without blocking; under RLIMIT_RTTIME the kernel
    // could kill the process for that, so even an available real-time way is passed over.
    Seen reader = onAThread([&](pid_t tid) { return scheduling.apply(tid, 44, false); });
    EXPECT_FALSE(reader.answer);
    EXPECT_EQ(reader.policy, SCHED_OTHER);
    EXPECT_EQ(reader.nice, m_rights.kitMinNice);
}

}  // namespace
