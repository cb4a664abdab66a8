// SIGTERM, SIGHUP and SIGINT (a service stop, a logout or a closed terminal, Ctrl+C) end a running application as its
// Quit does (`terminate:`, which its delegate may defer), not in the middle of its work: the program's stop signals
// hand the quit to the main run loop. `NSApplication::run` holds one.
#pragma once

#include <memory>

class StopSignals;

namespace AppKit {

class TerminationSignals {
public:
    // Installs the handlers for as long as the object lives (the application's run).
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    std::unique_ptr<StopSignals> m_signals;
};

}  // namespace AppKit
