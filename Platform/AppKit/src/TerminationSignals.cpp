#include <AppKit/TerminationSignals.h>

#include <AppKit/NSApplication.h>
#include <Foundation/NSRunLoop.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace AppKit {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
volatile sig_atomic_t s_writeEnd = -1;

void onSignal(int)
{
    int savedErrno = errno;
    const char byte = 1;
    if (s_writeEnd >= 0)
        [[maybe_unused]] ssize_t written = write(s_writeEnd, &byte, 1);
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals()
{
    if (pipe2(m_pipe, O_CLOEXEC) != 0)
        return;
    fcntl(m_pipe[1], F_SETFL, O_NONBLOCK);  // a full pipe already holds a quit; the handler never blocks
    m_reader = std::thread([this] { handOver(); });
    s_writeEnd = m_pipe[1];
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    for (int signal : kSignals)
        std::signal(signal, SIG_DFL);
    s_writeEnd = -1;
    if (m_pipe[1] >= 0)
        close(m_pipe[1]);  // the reader sees the pipe's end
    if (m_reader.joinable())
        m_reader.join();
    if (m_pipe[0] >= 0)
        close(m_pipe[0]);
}

void TerminationSignals::handOver()
{
    char byte = 0;
    for (;;) {
        ssize_t count = read(m_pipe[0], &byte, 1);
        if (count == 0 || (count < 0 && errno != EINTR))
            return;
        // Not waited for: the main thread may be the one that ends this thread.
        if (count > 0)
            NSRunLoop::mainRunLoop()->perform([] { NSApp->terminate(nullptr); }, false);
    }
}

}  // namespace AppKit
