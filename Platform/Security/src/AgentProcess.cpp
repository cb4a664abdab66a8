// Starting the package's agent for this process and ending it.
#include "AgentProcess.h"

#include "ChildProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace Security {

AgentProcess::AgentProcess()
{
    int keepAlive[2], ready[2];
    if (pipe2(keepAlive, O_CLOEXEC) != 0)
        return;
    if (pipe2(ready, O_CLOEXEC) != 0) {
        close(keepAlive[0]);
        close(keepAlive[1]);
        return;
    }
    // A privileged caller starts it with its real user's ids alone: the dialog is the person's own program.
    Start start{{libexecPath(kAgentName), std::to_string(getpid())}, currentEnvironment(), keepAlive[0], ready[1]};
    start.asRealUser = true;
    bool started = spawn(start, m_pid);
    close(keepAlive[0]);
    close(ready[1]);
    m_keepAlive = keepAlive[1];
    char byte = 0;
    m_registered = started && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (!started)
        m_pid = 0;
}

AgentProcess::~AgentProcess()
{
    close(m_keepAlive);
    if (m_pid > 0)
        waitpid(m_pid, nullptr, 0);
}

}  // namespace Security
