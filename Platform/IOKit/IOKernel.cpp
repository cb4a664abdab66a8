// The kernel as a whole: its threads, the registry root and IOResources, boot, shutdown and system power.
#include <IOKit/IOKernel.h>

#include "IOServicePrivate.h"
#include "KernelThreads.h"

#include <IOKit/IOCatalogue.h>
#include <IOKit/IOWorkLoop.h>
#include <Machine/RealTimeScheduling.h>

#include <algorithm>
#include <memory>

namespace {

// The root of the registry; its work loop is the one every service gets unless something below has its own.
class IOKernelRoot : public IOService {
    OSDeclareDefaultStructors(IOKernelRoot);

public:
    IOWorkLoop* getWorkLoop() const override;

protected:
    void free() override;

private:
    mutable std::mutex m_loopLock;
    mutable IOWorkLoop* m_workLoop;
};

// Where drivers that need no hardware attach.
class IOResources : public IOService {
    OSDeclareDefaultStructors(IOResources);
};

// The unique_ptr members own the worker threads, while the atomic pointers beside them are what
// other threads read without a lock. Boot fills both; shutdown clears the atomics before it
// destroys the threads.
struct KernelState {
    std::recursive_mutex registryLock;
    std::mutex bootLock;  // boot and shutdown
    std::atomic<bool> booted{false};
    std::atomic<IOService*> root{nullptr};
    IOService* resources = nullptr;
    std::unique_ptr<WorkerThread> serviceThread;
    std::unique_ptr<WorkerThread> messageThread;
    std::unique_ptr<WorkerThread> interruptThread;
    std::atomic<WorkerThread*> service{nullptr};
    std::atomic<WorkerThread*> message{nullptr};
    std::atomic<WorkerThread*> interrupt{nullptr};
    std::mutex pmLock;
    std::vector<IOService*> pmMembers;
    std::vector<IONotifier*> matchingNotifiers;
};

// The state is allocated once and not destroyed, so threads still running at process exit can keep
// using it.
KernelState& state()
{
    static KernelState* instance = new KernelState;
    return *instance;
}

// Shutdown doesn't release these symbols, so a second boot keeps the existing ones and pointers to
// them stay valid.
const OSSymbol* makeSymbol(const OSSymbol* existing, const char* name)
{
    return existing ? existing : OSSymbol::withCString(name);
}

void makeSymbols()
{
    gIOPublishNotification = makeSymbol(gIOPublishNotification, kIOPublishNotification);
    gIOFirstPublishNotification = makeSymbol(gIOFirstPublishNotification, kIOFirstPublishNotification);
    gIOMatchedNotification = makeSymbol(gIOMatchedNotification, kIOMatchedNotification);
    gIOFirstMatchNotification = makeSymbol(gIOFirstMatchNotification, kIOFirstMatchNotification);
    gIOTerminatedNotification = makeSymbol(gIOTerminatedNotification, kIOTerminatedNotification);
    gIOGeneralInterest = makeSymbol(gIOGeneralInterest, kIOGeneralInterest);
}

template <class T>
T* newService(const char* name)
{
    T* service = new T;
    service->init();
    service->setName(name);
    return service;
}

// Every service of the registry, top-down, retained.
std::vector<IOService*> allServices()
{
    std::vector<IOService*> services;
    std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
    if (IOService* root = Kernel::root()) {
        root->retain();
        services.push_back(root);
    }
    // The vector grows while it is walked, which makes this a breadth-first search; an index is
    // used because push_back can invalidate iterators. The search for duplicates means a service
    // with several providers is listed and retained once. The caller releases every entry.
    for (size_t i = 0; i < services.size(); ++i) {
        OSArray* children = services[i]->copyChildren();
        for (unsigned int c = 0; c < children->getCount(); ++c) {
            IOService* child = OSDynamicCast(IOService, children->getObject(c));
            if (child && std::find(services.begin(), services.end(), child) == services.end()) {
                child->retain();
                services.push_back(child);
            }
        }
        children->release();
    }
    return services;
}

// Distance from the registry root along the first providers.
size_t depthOf(IOService* service)
{
    // The root has no provider and gets 0, a service directly below it gets 1.
    size_t depth = 0;
    for (IOService* provider = service->getProvider(); provider; provider = provider->getProvider())
        ++depth;
    return depth;
}

}  // namespace

OSDefineMetaClassAndStructors(IOKernelRoot, IOService)
OSDefineMetaClassAndStructors(IOResources, IOService)

IOWorkLoop* IOKernelRoot::getWorkLoop() const
{
    // Created on the first request; the lock keeps two first callers from making two loops. The
    // root owns the reference until free, so callers get the pointer without one of their own.
    std::lock_guard<std::mutex> guard(m_loopLock);
    if (!m_workLoop)
        m_workLoop = IOWorkLoop::workLoop();
    return m_workLoop;
}

void IOKernelRoot::free()
{
    OSSafeReleaseNULL(m_workLoop);
    IOService::free();
}

std::recursive_mutex& Kernel::registryLock()
{
    return state().registryLock;
}

WorkerThread* Kernel::serviceThread()
{
    return state().service.load();
}

WorkerThread* Kernel::messageThread()
{
    return state().message.load();
}

WorkerThread* Kernel::interruptThread()
{
    return state().interrupt.load();
}

IOService* Kernel::root()
{
    return state().root.load();
}

// The job runs on the calling thread, before this returns, if that is asked for or no service
// thread exists, as before boot and after shutdown. Otherwise it is queued and may run after the
// caller has moved on.
void Kernel::runService(bool synchronous, std::function<void()> job)
{
    WorkerThread* worker = serviceThread();
    if (synchronous || !worker)
        job();
    else
        worker->post(std::move(job));
}

void Kernel::pmJoin(IOService* service)
{
    KernelState& s = state();
    std::lock_guard<std::mutex> guard(s.pmLock);
    // Joining twice has no effect, so the list holds one reference per service and a single
    // pmLeave balances it.
    if (std::find(s.pmMembers.begin(), s.pmMembers.end(), service) != s.pmMembers.end())
        return;
    service->retain();
    s.pmMembers.push_back(service);
}

void Kernel::pmLeave(IOService* service)
{
    KernelState& s = state();
    {
        std::lock_guard<std::mutex> guard(s.pmLock);
        auto it = std::find(s.pmMembers.begin(), s.pmMembers.end(), service);
        if (it == s.pmMembers.end())
            return;
        s.pmMembers.erase(it);
    }
    // Released after the lock is dropped, because the last release runs the service's free, and a
    // call from there back into these functions would deadlock on pmLock.
    service->release();
}

std::vector<IOService*> Kernel::pmMembers()
{
    KernelState& s = state();
    std::lock_guard<std::mutex> guard(s.pmLock);
    // Each member is retained under the lock, so the returned copy stays valid if a service leaves
    // meanwhile. The caller must release every entry.
    for (IOService* service : s.pmMembers)
        service->retain();
    return s.pmMembers;
}

// Hands out the list itself, without locking; shutdown takes registryLock to empty it, so users
// need to hold that lock too.
std::vector<IONotifier*>& Kernel::matchingNotifiers()
{
    return state().matchingNotifiers;
}

bool IOKernel::boot()
{
    KernelState& s = state();
    std::lock_guard<std::mutex> guard(s.bootLock);
    // A second boot changes nothing and returns false until shutdown has cleared the flag.
    if (s.booted)
        return false;
    makeSymbols();
    s.serviceThread = std::make_unique<WorkerThread>();
    // Kernel clients' messages (a driver told of its provider's events) are the kernel's own work.
    s.messageThread = std::make_unique<WorkerThread>(Machine::RealTimeScheduling::kKernelServicePriority);
    s.interruptThread = std::make_unique<WorkerThread>(Machine::kInterruptThreadPriority);
    // The threads are made reachable before any service exists, so work that services post goes to
    // them rather than running on the booting thread.
    s.service = s.serviceThread.get();
    s.message = s.messageThread.get();
    s.interrupt = s.interruptThread.get();

    IOService* root = newService<IOKernelRoot>("Root");
    {
        std::lock_guard<std::recursive_mutex> registry(s.registryLock);
        // The root has no provider to be started on, so its state flags are set directly instead
        // of through start and registerService.
        IOServiceKernel::priv(root).registered = true;
        IOServiceKernel::priv(root).started = true;
    }
    s.root = root;
    gIOCatalogue = new IOCatalogue;
    gIOCatalogue->init();
    // The catalogue is filled before IOResources is registered, so its personalities are in place
    // when matching begins. Nothing needs matching again yet, hence the false.
    OSArray* personalities = copyRegisteredPersonalities();
    gIOCatalogue->addDrivers(personalities, false);
    personalities->release();

    s.resources = newService<IOResources>("IOResources");
    s.resources->attach(root);
    s.resources->start(root);
    s.resources->registerService();
    s.booted = true;
    return true;
}

bool IOKernel::isBooted()
{
    return state().booted;
}

IOService* IOKernel::resources()
{
    return state().resources;
}

void IOKernel::waitQuiet()
{
    if (WorkerThread* worker = Kernel::serviceThread())
        worker->waitQuiet();
}

void IOKernel::shutdown(Shutdown kind)
{
    KernelState& s = state();
    std::lock_guard<std::mutex> guard(s.bootLock);
    if (!s.booted)
        return;
    // Lets queued service work finish before the list of services is taken.
    waitQuiet();
    IOOptionBits specifier = kind == Shutdown::PowerOff ? kIOMessageSystemWillPowerOff : kIOMessageSystemWillRestart;
    std::vector<IOService*> services = allServices();
    // Walks the top-down list backwards, so services found further from the root are told before
    // those nearer to it.
    for (auto it = services.rbegin(); it != services.rend(); ++it) {
        bool started;
        {
            // The registry lock covers only the reading of the flag, so systemWillShutdown runs
            // without this function holding it.
            std::lock_guard<std::recursive_mutex> registry(s.registryLock);
            started = IOServiceKernel::priv(*it).started;
        }
        if (started && *it != s.root.load())
            (*it)->systemWillShutdown(specifier);
    }
    for (IOService* service : services)
        service->release();

    IOService* root = s.root.load();
    OSArray* children = root->copyChildren();
    // Termination is requested synchronously for the root's direct children. The root itself is
    // not terminated; it is released near the end.
    for (unsigned int i = 0; i < children->getCount(); ++i)
        if (IOService* child = OSDynamicCast(IOService, children->getObject(i)))
            child->terminate(kIOServiceSynchronous);
    children->release();
    waitQuiet();

    s.booted = false;
    s.resources->release();
    s.resources = nullptr;
    // New work now runs where it is posted; the kernel threads drain what is queued before they end.
    s.service = nullptr;
    s.interrupt = nullptr;
    s.message = nullptr;
    s.serviceThread.reset();
    s.interruptThread.reset();
    s.messageThread.reset();
    // The loop runs over a retained copy, so pmLeave may erase from the real list. Two references
    // are dropped per service: the list's in pmLeave and the copy's by release.
    for (IOService* member : Kernel::pmMembers()) {
        Kernel::pmLeave(member);
        member->release();
    }
    std::vector<IONotifier*> notifiers;
    {
        // The list is emptied under the lock but the notifiers are released outside it, so their
        // cleanup doesn't run with registryLock held here.
        std::lock_guard<std::recursive_mutex> registry(s.registryLock);
        notifiers.swap(s.matchingNotifiers);
    }
    for (IONotifier* notifier : notifiers)
        notifier->release();
    // Cleared before the release, so Kernel::root() stops handing out the pointer before the
    // object can go away.
    s.root = nullptr;
    root->release();
    OSSafeReleaseNULL(gIOCatalogue);
    // Waits at most ten seconds for the remaining kernel threads; running out of time is logged
    // and shutdown still returns.
    if (!KernelThreads::waitForAll(Machine::Clock::get().now() + 10 * Machine::kNanosPerSecond))
        IOLog("IOKernel::shutdown - kernel threads still running\n");
}

void IOKernel::setSystemPower(bool on)
{
    WorkerThread* worker = Kernel::serviceThread();
    if (!worker)
        return;
    worker->post([on] {
        // Clients before their providers going down, providers first coming up.
        std::vector<IOService*> members = Kernel::pmMembers();
        std::vector<std::pair<size_t, IOService*>> byDepth;
        for (IOService* member : members)
            byDepth.emplace_back(depthOf(member), member);
        // With members at depths 1 and 3, powering off visits 3 then 1, powering on 1 then 3. The
        // sort is stable, so members of equal depth keep the order in which they joined.
        std::stable_sort(byDepth.begin(), byDepth.end(), [on](const auto& a, const auto& b) {
            return on ? a.first < b.first : a.first > b.first;
        });
        for (size_t i = 0; i < members.size(); ++i)
            members[i] = byDepth[i].second;
        for (IOService* member : members) {
            unsigned long states;
            {
                // This pmLock belongs to the single service, not to the member list, and it is let
                // go before the power state changes.
                std::lock_guard<std::mutex> guard(IOServiceKernel::priv(member).pmLock);
                states = IOServiceKernel::priv(member).powerStates.size();
            }
            // States are numbered from 0, so a service with 4 states goes to 3 when powering on
            // and to 0 when powering off. One that has none is skipped, which also keeps states -
            // 1 from wrapping.
            if (states > 0)
                IOServiceKernel::changePowerState(member, on ? states - 1 : 0);
        }
        for (IOService* member : members)
            member->release();
    });
    worker->waitQuiet();
}
