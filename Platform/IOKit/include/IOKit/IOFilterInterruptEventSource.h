// An interrupt event source with a filter: the filter runs first in primary interrupt context, where it must
// not block, and decides (or signals itself) whether the action follows on the work loop.
#pragma once

#include <IOKit/IOInterruptEventSource.h>

class IOFilterInterruptEventSource : public IOInterruptEventSource {
    OSDeclareDefaultStructors(IOFilterInterruptEventSource);

public:
    typedef bool (*Filter)(OSObject* owner, IOFilterInterruptEventSource* sender);

    static IOFilterInterruptEventSource* filterInterruptEventSource(OSObject* owner,
                                                                    IOInterruptEventSource::Action action,
                                                                    Filter filter, IOService* provider,
                                                                    int intIndex = 0);
    virtual bool init(OSObject* owner, IOInterruptEventSource::Action action, Filter filter, IOService* provider,
                      int intIndex = 0);

    // From the filter: schedule the action on the work loop.
    virtual void signalInterrupt();
    Filter getFilterAction() const { return m_filter; }

protected:
    void handleInterrupt(IOService* nub, int source) override;

private:
    Filter m_filter;
};
