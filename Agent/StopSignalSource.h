// The program's stop signals (SIGTERM at log-out, SIGINT, SIGHUP) as a run-loop source: the signals' thread signals
// the source, which stops the loop on its own thread. A signal that comes before the loop runs stops it as soon as
// it runs.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <StopSignals.h>

#include <memory>

class StopSignalSource {
public:
    // Adds the source to `loop` in the default mode and installs the handlers.
    explicit StopSignalSource(CFRunLoopRef loop);
    // Removes the handlers and the source.
    ~StopSignalSource();
    StopSignalSource(const StopSignalSource&) = delete;
    StopSignalSource& operator=(const StopSignalSource&) = delete;

    bool installed() const { return m_signals->installed(); }

private:
    CFRunLoopRef m_loop;
    CFRunLoopSourceRef m_source = nullptr;
    std::unique_ptr<StopSignals> m_signals;
};
