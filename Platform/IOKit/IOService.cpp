// Services: life (probe, start, stop), links to providers and clients, publication, termination, messages.
#include <IOKit/IOService.h>

#include "IOServicePrivate.h"
#include "MessageDelivery.h"

#include <Kernel/UserClients.h>

#include <algorithm>

// Service state lives in an IOServicePrivate made on demand, and its flags and interest list are
// guarded by the registry lock. registerService and terminate change the flags under that lock,
// then hand the slow part, matching or the second phase, to Kernel::runService with references
// held. Messages work alike: recipients are collected and retained under the lock, and posted to
// after it is released. Provider and client lookups are the registry's parent and child links,
// filtered to IOService.
#define super IORegistryEntry
OSDefineMetaClassAndStructors(IOService, IORegistryEntry)
OSDefineMetaClassAndAbstractStructors(IONotifier, OSObject)

const OSSymbol* gIOPublishNotification;
const OSSymbol* gIOFirstPublishNotification;
const OSSymbol* gIOMatchedNotification;
const OSSymbol* gIOFirstMatchNotification;
const OSSymbol* gIOTerminatedNotification;
const OSSymbol* gIOGeneralInterest;

// Threads may race to create the state. One exchange wins; the loser's failed exchange loads the
// winner's pointer into state, and the loser deletes its own copy, so all callers see the same
// object.
IOServicePrivate& IOService::priv() const
{
    IOServicePrivate* state = m_private.load(std::memory_order_acquire);
    if (!state) {
        IOServicePrivate* created = new IOServicePrivate;
        if (m_private.compare_exchange_strong(state, created))
            state = created;
        else
            delete created;
    }
    return *state;
}

bool IOService::init(OSDictionary* dictionary)
{
    if (!super::init(dictionary))
        return false;
    // Creates the state up front, so that later calls normally just load the pointer.
    priv();
    return true;
}

void IOService::free()
{
    // The state is null when super::init failed before priv() was reached.
    if (IOServicePrivate* state = m_private.load()) {
        std::vector<IONotifier*> interest;
        {
            std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
            // Emptying the list and telling each notifier that the service is gone form one step
            // under the lock. The releases wait until after it, since the last one may run a
            // notifier's destruction.
            interest.swap(state->interest);
            for (IONotifier* notifier : interest)
                static_cast<IOInterestNotifier*>(notifier)->serviceGone();
        }
        for (IONotifier* notifier : interest)
            notifier->release();  // the service's references; the registrations stay with their owners
        delete state;
    }
    super::free();
}

IOService* IOService::probe(IOService*, SInt32*)
{
    return this;
}

bool IOService::start(IOService*)
{
    std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
    priv().started = true;
    return true;
}

void IOService::stop(IOService*)
{
    std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
    priv().started = false;
}

bool IOService::attach(IOService* provider)
{
    if (!provider)
        return false;
    // A service that is terminating takes no new clients.
    if (provider->isInactive()) {
        IOLog("IOService::attach - %s cannot attach to the inactive %s\n", getName(), provider->getName());
        return false;
    }
    return attachToParent(provider);
}

void IOService::detach(IOService* provider)
{
    detachFromParent(provider);
}

// Gives the first parent, or null when there is none or it is not an IOService.
IOService* IOService::getProvider() const
{
    return OSDynamicCast(IOService, getParentEntry());
}

IOService* IOService::getClient() const
{
    return OSDynamicCast(IOService, getChildEntry());
}

OSIterator* IOService::getProviderIterator() const
{
    return getParentIterator();
}

OSIterator* IOService::getClientIterator() const
{
    return getChildIterator();
}

void IOService::registerService(IOOptionBits options)
{
    {
        std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
        // Once terminate has marked the service inactive, registering does nothing, so no matching
        // is started for it.
        if (priv().inactive)
            return;
        priv().registered = true;
    }
    // Keeps the service alive until matching has run; the work itself gives this reference back.
    retain();
    Kernel::runService(options & kIOServiceSynchronous, [this] {
        IOServiceKernel::match(this);
        release();
    });
}

bool IOService::isRegistered() const
{
    std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
    return priv().registered;
}

bool IOService::isInactive() const
{
    std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
    return priv().inactive;
}

// Phase one, here and at once: this service and every client whose providers are all going become inactive.
bool IOService::terminate(IOOptionBits options)
{
    std::vector<IOService*> subtree;
    {
        std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
        // The flag is set once and under the lock, so of several callers only the first starts a
        // termination; the others get false.
        if (priv().inactive)
            return false;
        priv().inactive = true;
        subtree.push_back(this);
        // Walks by index because the list grows during the loop and push_back may move its
        // storage. A client passed over for a provider that is still active is checked again when
        // that provider's own turn comes. With A serving B and C, and both serving D, terminating
        // A marks B and C, and D then has no active provider left.
        for (size_t i = 0; i < subtree.size(); ++i) {
            OSArray* clients = subtree[i]->copyChildren();
            for (unsigned int c = 0; c < clients->getCount(); ++c) {
                IOService* client = OSDynamicCast(IOService, clients->getObject(c));
                if (!client || client->priv().inactive)
                    continue;
                OSArray* providers = client->copyParents();
                bool orphaned = true;
                for (unsigned int p = 0; p < providers->getCount(); ++p) {
                    IOService* provider = OSDynamicCast(IOService, providers->getObject(p));
                    // One active provider is enough to keep the client. Parents that are not
                    // services do not count.
                    if (provider && !provider->priv().inactive)
                        orphaned = false;
                }
                providers->release();
                if (orphaned) {
                    client->priv().inactive = true;
                    subtree.push_back(client);
                }
            }
            clients->release();
        }
        // The list holds bare pointers; these references keep them valid once the lock is
        // released.
        for (IOService* service : subtree)
            service->retain();
    }
    // The list is captured by value, so the work does not depend on this call's stack frame.
    Kernel::runService(options & kIOServiceSynchronous, [subtree, options] {
        IOServiceKernel::terminatePhase2(subtree, options);
    });
    return true;
}

bool IOService::willTerminate(IOService*, IOOptionBits)
{
    return true;
}

// The default never defers. The pointer is optional, hence the check.
bool IOService::didTerminate(IOService*, IOOptionBits, bool* defer)
{
    if (defer)
        *defer = false;
    return true;
}

void IOService::systemWillShutdown(IOOptionBits)
{
}

// Waits on the service thread as a whole, not on this service's work alone. Without such a thread
// there is nothing to wait for, and the call succeeds.
IOReturn IOService::waitQuiet(uint64_t timeout)
{
    WorkerThread* worker = Kernel::serviceThread();
    if (!worker)
        return kIOReturnSuccess;
    Machine::Time deadline = Machine::kForever;
    // UINT64_MAX means no limit. Any other timeout is relative and becomes an absolute deadline:
    // at time 5000 a timeout of 200 gives 5200.
    if (timeout != UINT64_MAX)
        deadline = Machine::Clock::get().now() + timeout;
    return worker->waitQuiet(deadline) ? kIOReturnSuccess : kIOReturnTimeout;
}

// Asks up the provider chain until a service overrides this; a chain that ends without one gives
// null.
IOWorkLoop* IOService::getWorkLoop() const
{
    IOService* provider = getProvider();
    return provider ? provider->getWorkLoop() : nullptr;
}

IOReturn IOService::message(UInt32, IOService*, void*)
{
    return kIOReturnUnsupported;
}

IOReturn IOService::messageClients(UInt32 type, void* argument, vm_size_t argSize)
{
    std::vector<OSObject*> recipients;
    {
        std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
        // copyChildren takes the registry lock again, which works because it is recursive.
        OSArray* clients = copyChildren();
        for (unsigned int i = 0; i < clients->getCount(); ++i)
            recipients.push_back(clients->getObject(i));
        for (IONotifier* notifier : priv().interest)
            recipients.push_back(notifier);
        // A recipient may be detached or unregistered once the lock is released, so each is
        // retained here and released after its own delivery.
        for (OSObject* recipient : recipients)
            recipient->retain();
        clients->release();
    }
    IOReturn result = kIOReturnSuccess;
    for (OSObject* recipient : recipients) {
        IOReturn posted = MessageDelivery::post(recipient, type, this, argument, argSize);
        // Keeps the first failure but still posts to the rest: success, unsupported, timeout
        // returns unsupported.
        if (result == kIOReturnSuccess)
            result = posted;
        recipient->release();
    }
    return result;
}

IOReturn IOService::messageClient(UInt32 type, OSObject* client, void* argument, vm_size_t argSize)
{
    if (!client)
        return kIOReturnBadArgument;
    return MessageDelivery::post(client, type, this, argument, argSize);
}

IONotifier* IOService::registerInterest(const OSSymbol* typeOfInterest, IOServiceInterestHandler handler,
                                        void* target, void* ref)
{
    return IOServiceKernel::registerInterest(this, typeOfInterest, handler, target, ref, false);
}

IONotifier* IOServiceKernel::registerInterest(IOService* service, const OSSymbol* typeOfInterest,
                                              IOServiceInterestHandler handler, void* target, void* ref, bool inPlace)
{
    // Only general interest is supported, compared by symbol pointer. The separate null test stops
    // a null type from matching while the global itself is still null.
    if (!handler || !typeOfInterest || typeOfInterest != gIOGeneralInterest)
        return nullptr;
    IOInterestNotifier* notifier = IOInterestNotifier::create(service, handler, target, ref, inPlace);
    std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
    // The notifier has two owners: the caller holds the reference from create, the service this
    // one, which free() drops if it is still listed.
    notifier->retain();  // the service's reference
    priv(service).interest.push_back(notifier);
    return notifier;
}

IOReturn IOService::newUserClient(task_t owningTask, void* securityID, UInt32 type, OSDictionary* properties,
                                  IOUserClient** handler)
{
    return Kernel::newUserClientOfClassProperty(this, owningTask, securityID, type, properties, handler);
}

// Forwards with null properties, so both forms end in the same call.
IOReturn IOService::newUserClient(task_t owningTask, void* securityID, UInt32 type, IOUserClient** handler)
{
    return newUserClient(owningTask, securityID, type, nullptr, handler);
}

IOService* IOService::getServiceRoot()
{
    return Kernel::root();
}
