// The pipe's write end is the only state the handler sees.
#include "SigtermSource.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Holds a descriptor, or -1 while there is no pipe to write to. The type is one that a signal
// handler may read.
volatile sig_atomic_t g_signalPipe = -1;

void stopLoop(void* info)
{
    CFRunLoopStop(static_cast<CFRunLoopRef>(info));
}

}  // namespace

void HandleSigtermSignal(int)
{
    // The write may change errno, and the interrupted code may be about to read its own.
    int savedErrno = errno;
    if (g_signalPipe >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t written = write(g_signalPipe, &byte, 1);
    }
    errno = savedErrno;
}

SigtermSource::SigtermSource(CFRunLoopRef loop)
    : m_loop(loop)
{
    // On failure the descriptors stay -1 and the source null, which the destructor checks before
    // it cleans up.
    if (pipe2(m_pipe, O_CLOEXEC) != 0)
        return;
    // A full pipe already holds a pending stop; the handler must never block.
    fcntl(m_pipe[1], F_SETFL, O_NONBLOCK);
    CFRunLoopSourceContext context = {};
    context.info = m_loop;
    context.perform = stopLoop;
    m_source = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &context);
    CFRunLoopAddSource(m_loop, m_source, kCFRunLoopDefaultMode);
    // Started after the source exists, because the thread signals it.
    m_reader = std::thread([this] { readSignals(); });

    // Published before sigaction, so that the first signal already finds the pipe.
    g_signalPipe = m_pipe[1];
    struct sigaction action = {};
    action.sa_handler = HandleSigtermSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    m_installed = sigaction(SIGTERM, &action, nullptr) == 0;
}

SigtermSource::~SigtermSource()
{
    // The handler goes first and the descriptor is withdrawn before it is closed.
    signal(SIGTERM, SIG_DFL);
    g_signalPipe = -1;
    if (m_pipe[1] >= 0)
        close(m_pipe[1]);  // the reader sees the end of the pipe and ends
    // The thread uses both the read end and the source, so it must end before either goes.
    if (m_reader.joinable())
        m_reader.join();
    if (m_pipe[0] >= 0)
        close(m_pipe[0]);
    if (m_source) {
        CFRunLoopRemoveSource(m_loop, m_source, kCFRunLoopDefaultMode);
        CFRelease(m_source);
    }
}

void SigtermSource::readSignals()
{
    char byte = 0;
    for (;;) {
        // One byte is one signal; 0 is the closed write end, and an interrupted read is tried
        // again.
        ssize_t got = read(m_pipe[0], &byte, 1);
        if (got == 1)
            CFRunLoopSourceSignal(m_source);
        else if (got == 0 || errno != EINTR)
            return;
    }
}
