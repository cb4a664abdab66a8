/*
 * Turns a stop signal into CFRunLoopStop through a version-0 source whose info is the loop itself.
 */
#include "StopSignalSource.h"

namespace {

void stopLoop(void* info)
{
    CFRunLoopStop(static_cast<CFRunLoopRef>(info));
}

}  // namespace

StopSignalSource::StopSignalSource(CFRunLoopRef loop)
    : m_loop(loop)
{
    CFRunLoopSourceContext context = {};
    context.info = m_loop;
    context.perform = stopLoop;
    m_source = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &context);
    CFRunLoopAddSource(m_loop, m_source, kCFRunLoopDefaultMode);
    m_signals = std::make_unique<StopSignals>([source = m_source] { CFRunLoopSourceSignal(source); });
}

StopSignalSource::~StopSignalSource()
{
    // The callback holds m_source without a reference, so StopSignals goes before the source is
    // released.
    m_signals.reset();
    CFRunLoopRemoveSource(m_loop, m_source, kCFRunLoopDefaultMode);
    CFRelease(m_source);
}
