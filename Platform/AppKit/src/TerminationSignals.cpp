#include <AppKit/TerminationSignals.h>

#include <AppKit/NSApplication.h>
#include <Foundation/NSRunLoop.h>

#include <StopSignals.h>

namespace AppKit {

// Not waited for: the main thread may be the one that ends the signals' thread.
TerminationSignals::TerminationSignals()
    : m_signals(std::make_unique<StopSignals>(
          [] { NSRunLoop::mainRunLoop()->perform([] { NSApp->terminate(nullptr); }, false); }))
{
}

TerminationSignals::~TerminationSignals() = default;

}  // namespace AppKit
