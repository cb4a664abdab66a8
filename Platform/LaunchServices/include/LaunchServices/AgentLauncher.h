// The platform's own starter of the user's agent, where no systemd user manager runs: the agent unit's rules,
// kept by a small process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

namespace LaunchServices {

// Starts the agent and keeps it as the unit says: restarted 100 ms after it fails (a non-zero exit, or death by
// a signal other than SIGTERM, SIGINT, SIGHUP or SIGPIPE), never after a clean end, and given up after 5 starts
// within 10 s. SIGHUP restarts it (the restart request of restartUserAgent); SIGTERM or SIGINT (log-out) stops
// it with SIGTERM and ends the launcher. One launcher runs per user: it holds the lock file
// "agent-launcher.lock" in the user's runtime folder ($XDG_RUNTIME_DIR/hl40, else /tmp/hl40-<uid>).
class AgentLauncher {
public:
    AgentLauncher(std::string agentPath, std::vector<std::string> arguments);

    // Runs until SIGTERM or SIGINT; returns the launcher's exit status (1 when another launcher runs).
    int run();

    // Whether an end of the agent (a wait status) is a failure that brings a restart.
    static bool isFailure(int waitStatus);

private:
    using Clock = std::chrono::steady_clock;

    bool start();
    // Stops the agent (SIGTERM, then SIGKILL after 10 s); true when a stop request for the launcher came meanwhile.
    bool stop();
    void agentEnded(int status);

    std::string m_agentPath;
    std::vector<std::string> m_arguments;
    pid_t m_agent = -1;
    std::deque<Clock::time_point> m_starts;
    bool m_restartPending = false;
};

}  // namespace LaunchServices
