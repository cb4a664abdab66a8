// Filter interrupt event sources: the filter in primary interrupt context, the action on the work loop.
#include <IOKit/IOFilterInterruptEventSource.h>

#define super IOInterruptEventSource
OSDefineMetaClassAndStructors(IOFilterInterruptEventSource, IOInterruptEventSource)

IOFilterInterruptEventSource* IOFilterInterruptEventSource::filterInterruptEventSource(
    OSObject* owner, IOInterruptEventSource::Action action, Filter filter, IOService* provider, int intIndex)
{
    IOFilterInterruptEventSource* source = new IOFilterInterruptEventSource;
    if (!source->init(owner, action, filter, provider, intIndex)) {
        source->release();
        return nullptr;
    }
    return source;
}

bool IOFilterInterruptEventSource::init(OSObject* owner, IOInterruptEventSource::Action action, Filter filter,
                                        IOService* provider, int intIndex)
{
    if (!filter || !provider)
        return false;
    m_filter = filter;  // before the provider can call the handler
    return super::init(owner, action, provider, intIndex);
}

void IOFilterInterruptEventSource::handleInterrupt(IOService*, int)
{
    if (m_filter(m_owner, this))
        signalInterrupt();
}

void IOFilterInterruptEventSource::signalInterrupt()
{
    countInterrupt();
}
