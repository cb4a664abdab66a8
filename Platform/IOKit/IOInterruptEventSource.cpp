// Interrupt event sources: interrupts (or doorbells) counted off the loop, the action run on it.
#include <IOKit/IOInterruptEventSource.h>
#include <IOKit/IOService.h>

// Counts interrupts as they arrive and later hands the total to the action from checkForWork. The
// producer side only raises an atomic counter and signals the work loop; the consumer side
// compares it with the count already handled. With no provider, calls to interruptOccurred drive
// the source instead.
#define super IOEventSource
OSDefineMetaClassAndStructors(IOInterruptEventSource, IOEventSource)

IOInterruptEventSource* IOInterruptEventSource::interruptEventSource(OSObject* owner, Action action,
                                                                    IOService* provider, int intIndex)
{
    IOInterruptEventSource* source = new IOInterruptEventSource;
    if (!source->init(owner, action, provider, intIndex)) {
        source->release();
        return nullptr;
    }
    return source;
}

bool IOInterruptEventSource::init(OSObject* owner, Action action, IOService* provider, int intIndex)
{
    if (!super::init(owner, asAction(action)))
        return false;
    m_intIndex = intIndex;
    if (!provider)
        return true;
    // The provider's line stays masked until enable().
    if (provider->registerInterrupt(intIndex, this, interruptHandler) != kIOReturnSuccess)
        return false;
    // The provider is stored only after registration succeeds, so free unregisters nothing that
    // was never registered.
    provider->retain();
    m_provider = provider;
    return true;
}

void IOInterruptEventSource::free()
{
    if (m_provider) {
        m_provider->unregisterInterrupt(m_intIndex);  // waits for a handler running now
        m_provider->release();
    }
    super::free();
}

void IOInterruptEventSource::interruptHandler(OSObject* target, void*, IOService* nub, int source)
{
    static_cast<IOInterruptEventSource*>(target)->handleInterrupt(nub, source);
}

void IOInterruptEventSource::handleInterrupt(IOService* nub, int source)
{
    interruptOccurred(nullptr, nub, source);
}

void IOInterruptEventSource::interruptOccurred(void*, IOService*, int)
{
    countInterrupt();
}

void IOInterruptEventSource::countInterrupt()
{
    // Counted before the signal, so the loop finds the new count when it wakes.
    m_producerCount.fetch_add(1);
    signalWorkAvailable();
}

bool IOInterruptEventSource::checkForWork()
{
    unsigned int produced = m_producerCount.load();
    // While disabled, the consumer count is left alone, so pending interrupts are delivered after
    // enable.
    if (produced == m_consumerCount || !isEnabled())
        return false;
    // One call covers several interrupts. Unsigned subtraction survives wrap-around: produced 2
    // and consumed 0xFFFFFFFE give 4.
    int count = int(produced - m_consumerCount);
    m_consumerCount = produced;
    if (m_action)
        actionAs<Action>()(m_owner, this, count);
    return false;
}

void IOInterruptEventSource::enable()
{
    // Marked enabled before the line is unmasked, so an interrupt arriving at once isn't held
    // back.
    super::enable();
    if (m_provider)
        m_provider->enableInterrupt(m_intIndex);
}

// Once it returns, the provider's handler no longer runs (it waits for one running now).
void IOInterruptEventSource::disable()
{
    if (m_provider)
        m_provider->disableInterrupt(m_intIndex);
    super::disable();
}
