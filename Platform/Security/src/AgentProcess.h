// The package's own polkit authentication agent for this process, where no agent of the desktop answers.
#pragma once

#include <sys/types.h>

namespace Security {

// The agent program ("<libexec>/hl40-authorization-agent <pid>") runs as the real user, registered with polkit for
// this process alone, for as long as this object lives: it writes one byte on its standard output once registered,
// and ends when its standard input closes.
constexpr char kAgentName[] = "hl40-authorization-agent";

class AgentProcess {
public:
    AgentProcess();
    ~AgentProcess();
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    bool isRegistered() const { return m_registered; }

private:
    pid_t m_pid = 0;
    int m_keepAlive = -1;
    bool m_registered = false;
};

}  // namespace Security
