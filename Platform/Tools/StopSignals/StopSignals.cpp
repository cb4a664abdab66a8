/*
 * Carries a stop signal out of its handler, where little may be called, to a thread that can run
 * `m_stop`. The pipe and its reader exist before the first handler is set, and the destructor
 * restores the default actions before it closes the pipe.
 */
#include "StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

volatile sig_atomic_t g_writeEnd = -1;

// One write to the pipe: async-signal-safe.
void onStopSignal(int)
{
    int savedErrno = errno;
    const char byte = 1;
    if (g_writeEnd >= 0)
        [[maybe_unused]] ssize_t written = write(g_writeEnd, &byte, 1);
    errno = savedErrno;
}

}  // namespace

StopSignals::StopSignals(std::function<void()> stop)
    : m_stop(std::move(stop))
{
    if (pipe2(m_pipe, O_CLOEXEC) != 0)
        return;
    fcntl(m_pipe[1], F_SETFL, O_NONBLOCK);  // a full pipe already holds a stop; the handler never blocks
    m_reader = std::thread([this] { readSignals(); });
    g_writeEnd = m_pipe[1];
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    m_installed = true;
    // The call stands left of &&, so the remaining signals are still tried after one fails.
    for (int signal : kSignals)
        m_installed = sigaction(signal, &action, nullptr) == 0 && m_installed;
}

StopSignals::~StopSignals()
{
    for (int signal : kSignals)
        std::signal(signal, SIG_DFL);
    g_writeEnd = -1;
    // With its last write end closed, read returns 0 once the waiting bytes are used up; without
    // this, join would wait forever.
    if (m_pipe[1] >= 0)
        close(m_pipe[1]);  // the reader sees the pipe's end
    if (m_reader.joinable())
        m_reader.join();
    if (m_pipe[0] >= 0)
        close(m_pipe[0]);
}

void StopSignals::readSignals()
{
    char byte = 0;
    for (;;) {
        ssize_t count = read(m_pipe[0], &byte, 1);
        if (count == 0 || (count < 0 && errno != EINTR))
            return;
        if (count > 0)
            m_stop();
    }
}
