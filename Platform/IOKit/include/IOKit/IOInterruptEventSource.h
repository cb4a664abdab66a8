// An event source whose action runs on the work loop after an interrupt of a provider, or after a software
// doorbell (interruptOccurred called by the driver itself); the action gets the count of interrupts.
#pragma once

#include <IOKit/IOEventSource.h>

#include <atomic>

class IOService;

class IOInterruptEventSource : public IOEventSource {
    OSDeclareDefaultStructors(IOInterruptEventSource);

public:
    typedef void (*Action)(OSObject* owner, IOInterruptEventSource* sender, int count);

    // With a provider, registers as the handler of its interrupt `intIndex`; without, a doorbell.
    static IOInterruptEventSource* interruptEventSource(OSObject* owner, Action action,
                                                        IOService* provider = nullptr, int intIndex = 0);
    virtual bool init(OSObject* owner, Action action, IOService* provider = nullptr, int intIndex = 0);

    // The interrupt handler (primary interrupt context) and the doorbell (any thread): counts one interrupt
    // and wakes the loop.
    virtual void interruptOccurred(void* refCon, IOService* nub, int source);

    IOService* getProvider() const { return m_provider; }
    int getIntIndex() const { return m_intIndex; }

    // Also enable and disable the provider's interrupt.
    void enable() override;
    void disable() override;
    bool checkForWork() override;

protected:
    void free() override;
    // Counts one interrupt and wakes the loop.
    void countInterrupt();
    // Called in primary interrupt context by the provider.
    virtual void handleInterrupt(IOService* nub, int source);

private:
    static void interruptHandler(OSObject* target, void* refCon, IOService* nub, int source);

    IOService* m_provider;
    int m_intIndex;
    std::atomic<unsigned int> m_producerCount;
    unsigned int m_consumerCount;  // loop thread only
};
