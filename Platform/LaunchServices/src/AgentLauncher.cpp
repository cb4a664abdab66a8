// The agent launcher: starts the user's agent and restarts it as its systemd unit would.
#include "ArgumentVector.h"

#include <CoreFoundation/HL40PrivateFolder.h>
#include <LaunchServices/AgentLauncher.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// Supervises one child process from a single-threaded loop that takes blocked signals one at a
// time. A child's end, a restart request and a log-out all arrive as signals, and a pending
// restart is just a timeout on the same wait. The signals must be blocked before the lock is taken
// and the first child starts. The lock file also carries the launcher's process id, by which
// others reach it.
extern char** environ;

namespace LaunchServices {
namespace {

constexpr auto kRestartDelay = std::chrono::milliseconds(100);
constexpr auto kStartInterval = std::chrono::seconds(10);
constexpr size_t kStartBurst = 5;
constexpr auto kStopTimeout = std::chrono::seconds(10);

// Blocking and waiting must use the same set: a signal waited for but not blocked would take its
// default action instead.
sigset_t handledSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGCHLD, SIGHUP, SIGTERM, SIGINT})
        sigaddset(&set, signal);
    return set;
}

// Waits for one of the launcher's signals, for at most timeout (none: forever); 0 when the time ran out.
int waitForSignal(const std::chrono::nanoseconds* timeout)
{
    sigset_t set = handledSignals();
    for (;;) {
        int signal;
        if (timeout) {
            auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*timeout);
            // The nanosecond part must stay below one second: 2.5 s left becomes 2 s and 500000000
            // ns.
            timespec wait{seconds.count(), long((*timeout - seconds).count())};
            signal = sigtimedwait(&set, nullptr, &wait);
        } else {
            signal = sigwaitinfo(&set, nullptr);
        }
        if (signal > 0)
            return signal;
        if (errno == EAGAIN)
            return 0;
    }
}

// Holds the user's launcher lock for the life of the process; -1 if another launcher holds it.
int takeLock()
{
    std::string error;
    std::string folder = HL40RuntimeFolder(error);
    if (folder.empty()) {
        std::fprintf(stderr, "hl40-agent-launcher: %s\n", error.c_str());
        return -1;
    }
    // Close-on-exec matters: a flock belongs to the open file, so an agent inheriting the
    // descriptor would keep the lock after the launcher's end.
    int fd = open((folder + "/agent-launcher.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "hl40-agent-launcher: another launcher runs for this user\n");
        if (fd >= 0)
            close(fd);
        return -1;
    }
    // Written only under the lock; runningLauncher in Launch.cpp reads it to know where to send
    // SIGHUP.
    std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != ssize_t(pid.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// The systemd rule for Restart=on-failure: exit 0 and these signals are clean ends.
bool AgentLauncher::isFailure(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus) != 0;
    int signal = WTERMSIG(waitStatus);
    return signal != SIGTERM && signal != SIGINT && signal != SIGHUP && signal != SIGPIPE;
}

AgentLauncher::AgentLauncher(std::string agentPath, std::vector<std::string> arguments)
    : m_agentPath(std::move(agentPath)), m_arguments(std::move(arguments))
{
}

bool AgentLauncher::start()
{
    Clock::time_point now = Clock::now();
    // A sliding window: after starts at 0, 0.1, 0.2, 0.3 and 0.4 s, one at 0.5 s finds five
    // entries and is refused. No restart is then pending, so run() waits until a signal comes.
    while (!m_starts.empty() && now - m_starts.front() > kStartInterval)
        m_starts.pop_front();
    if (m_starts.size() >= kStartBurst) {
        std::fprintf(stderr, "hl40-agent-launcher: %s keeps failing; it is not started again\n", m_agentPath.c_str());
        return false;
    }
    // Counted before the spawn, so that a program that can't be started uses up the limit too.
    m_starts.push_back(now);
    ArgumentVector argv(m_agentPath, m_arguments);
    // The agent gets the signals the launcher keeps blocked for itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A blocked mask survives exec; without the empty one the agent would never receive stop()'s
    // SIGTERM and would last until the SIGKILL.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    int failure = posix_spawn(&m_agent, m_agentPath.c_str(), nullptr, &attributes, argv.get(), environ);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0) {
        m_agent = -1;
        std::fprintf(stderr, "hl40-agent-launcher: %s: %s\n", m_agentPath.c_str(), std::strerror(failure));
        m_restartPending = true;  // a start that fails is a failure of the agent
    }
    return failure == 0;
}

void AgentLauncher::agentEnded(int status)
{
    m_agent = -1;
    m_restartPending = isFailure(status);
}

bool AgentLauncher::stop()
{
    bool stopRequested = false;
    if (m_agent > 0) {
        kill(m_agent, SIGTERM);
        Clock::time_point deadline = Clock::now() + kStopTimeout;
        int status = 0;
        // SIGCHLD ends the wait below early, so a prompt exit isn't held up until the deadline. A
        // log-out arriving here is consumed, hence the result that passes it on to run().
        while (waitpid(m_agent, &status, WNOHANG) == 0) {
            std::chrono::nanoseconds left = deadline - Clock::now();
            if (left.count() <= 0) {
                kill(m_agent, SIGKILL);
                waitpid(m_agent, &status, 0);
                break;
            }
            int signal = waitForSignal(&left);
            stopRequested |= signal == SIGTERM || signal == SIGINT;
        }
        m_agent = -1;
    }
    // An end that was asked for is no failure, and a restart already due must not follow it.
    m_restartPending = false;
    return stopRequested;
}

int AgentLauncher::run()
{
    sigset_t set = handledSignals();
    sigprocmask(SIG_BLOCK, &set, nullptr);
    int lock = takeLock();
    if (lock < 0)
        return 1;
    start();
    for (;;) {
        std::chrono::nanoseconds delay = kRestartDelay;
        int signal = waitForSignal(m_restartPending ? &delay : nullptr);
        if (signal == 0) {
            m_restartPending = false;
            start();
        } else if (signal == SIGCHLD) {
            int status = 0;
            // A SIGCHLD may be left over from an agent that stop() has already reaped; waitpid
            // then returns 0 for the new one and nothing changes.
            if (m_agent > 0 && waitpid(m_agent, &status, WNOHANG) == m_agent)
                agentEnded(status);
        } else if (signal == SIGHUP) {
            if (stop())
                break;
            // A request gets a fresh allowance of five starts, even after the launcher had given
            // up.
            m_starts.clear();
            start();
        } else {
            stop();
            break;
        }
    }
    close(lock);
    return 0;
}

}  // namespace LaunchServices
