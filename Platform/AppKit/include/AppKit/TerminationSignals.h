// SIGTERM, SIGHUP and SIGINT (a service stop, a logout or a closed terminal, Ctrl+C) end a running application as its
// Quit does (`terminate:`, which its delegate may defer), not in the middle of its work. The handler only writes a
// byte to a pipe; a thread that reads it hands the quit to the main run loop. `NSApplication::run` holds one.
#pragma once

#include <thread>

namespace AppKit {

class TerminationSignals {
public:
    // Installs the handlers for as long as the object lives (the application's run).
    TerminationSignals();
    // Puts the default actions back and ends the reading thread.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void handOver();

    int m_pipe[2] = {-1, -1};
    std::thread m_reader;
};

}  // namespace AppKit
