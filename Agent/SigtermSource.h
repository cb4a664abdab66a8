// SIGTERM as a run-loop source: the handler only writes a byte to a pipe; a thread that reads the pipe signals a
// source of the loop, which stops the loop on its own thread (a signal handler may not touch the run loop).
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <thread>

class SigtermSource {
public:
    // Installs the handler (empty mask, no flags) and adds the source to `loop` in the default mode.
    explicit SigtermSource(CFRunLoopRef loop);
    // Removes the source and the handler, and ends the reading thread.
    ~SigtermSource();
    SigtermSource(const SigtermSource&) = delete;
    SigtermSource& operator=(const SigtermSource&) = delete;

    bool installed() const { return m_installed; }

private:
    void readSignals();

    CFRunLoopRef m_loop;
    CFRunLoopSourceRef m_source = nullptr;
    int m_pipe[2] = {-1, -1};
    bool m_installed = false;
    std::thread m_reader;
};

// The handler: one write to the pipe, which is async-signal-safe.
void HandleSigtermSignal(int signal);
