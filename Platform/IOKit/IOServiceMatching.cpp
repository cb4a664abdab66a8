// Matching: matching dictionaries, drivers matched to a published service by personality and probe score,
// matching notifications, and the second phase of termination.
#include "IOServicePrivate.h"
#include "MessageDelivery.h"

#include <IOKit/IOCatalogue.h>

#include <algorithm>
#include <set>

namespace {

// A matching notification: its type, its matching dictionary and its handler.
class IOServiceNotifier : public IONotifier {
    OSDeclareDefaultStructors(IOServiceNotifier);

public:
    // Takes its own references to the type and the matching dictionary, which free() gives back.
    // The handler, target and ref are kept as plain pointers, so the caller must keep what they
    // point to alive while the notifier can still deliver.
    bool setUp(const OSSymbol* type, OSDictionary* matching, IOServiceMatchingNotificationHandler handler,
               void* target, void* ref, SInt32 priority);
    void remove() override;
    // Returns the previous state, which is what enable() takes back, so a disable/enable pair
    // leaves a notifier that was already off still off.
    bool disable() override { return m_enabled.exchange(false); }
    void enable(bool was) override { m_enabled = was; }
    const OSSymbol* type() const { return m_type; }
    SInt32 priority() const { return m_priority; }
    void deliver(IOService* service);

protected:
    void free() override;

private:
    const OSSymbol* m_type;
    OSDictionary* m_matching;
    IOServiceMatchingNotificationHandler m_handler;
    void* m_target;
    void* m_ref;
    SInt32 m_priority;
    std::atomic<bool> m_enabled;
    std::mutex m_deliveredLock;
    std::set<uint64_t> m_delivered;  // services already reported, so a service is reported once
};

}  // namespace

OSDefineMetaClassAndStructors(IOServiceNotifier, IONotifier)

bool IOServiceNotifier::setUp(const OSSymbol* type, OSDictionary* matching,
                              IOServiceMatchingNotificationHandler handler, void* target, void* ref,
                              SInt32 priority)
{
    if (!init())
        return false;
    type->retain();
    matching->retain();
    m_type = type;
    m_matching = matching;
    m_handler = handler;
    m_target = target;
    m_ref = ref;
    m_priority = priority;
    m_enabled = true;
    return true;
}

void IOServiceNotifier::free()
{
    OSSafeRelease(m_type);
    OSSafeRelease(m_matching);
    IONotifier::free();
}

// Gives up two references: the list's, if the notifier is still listed, and the one handed to the
// caller by addMatchingNotification. The caller must therefore not use the notifier afterwards. A
// notify() already under way holds a reference of its own, so the object outlives that delivery.
void IOServiceNotifier::remove()
{
    bool listed = false;
    {
        std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
        // Cleared as well as unlisted, because notify() may have copied the list already; its
        // later deliver() then sees the flag and skips the handler.
        m_enabled = false;
        auto& list = Kernel::matchingNotifiers();
        auto it = std::find(list.begin(), list.end(), this);
        if (it != list.end()) {
            list.erase(it);
            listed = true;
        }
    }
    if (listed)
        release();  // the list's reference
    release();      // the registration's
}

// Runs the handler if the notifier is enabled and the service satisfies the dictionary. A service
// turned down here is not remembered, so a later notification can still report it.
void IOServiceNotifier::deliver(IOService* service)
{
    if (!m_enabled || !IOServiceKernel::matches(service, m_matching, nullptr))
        return;
    // Termination is exempt from the once-only rule. For the other types the registry entry ID
    // goes into a set, and a second insert of the same ID ends the delivery. The set stores
    // numbers, not pointers, so it keeps no service alive. The lock covers the insert alone and is
    // free again before the handler runs, so a handler that causes another delivery to this
    // notifier does not deadlock.
    if (m_type != gIOTerminatedNotification) {
        std::lock_guard<std::mutex> guard(m_deliveredLock);
        if (!m_delivered.insert(service->getRegistryEntryID()).second)
            return;
    }
    m_handler(m_target, m_ref, service, this);
}

namespace {

// The number is read as 32 unsigned bits and then made signed, so a stored 0xFFFFFF9C counts as
// -100. A personality without a score gets 0 and ranks above one with a negative score.
SInt32 probeScoreOf(OSDictionary* personality)
{
    OSNumber* score = OSDynamicCast(OSNumber, personality->getObject(kIOProbeScoreKey));
    return score ? SInt32(score->unsigned32BitValue()) : 0;
}

// Personalities that name no category all share the default one and so compete with each other;
// drivers in different categories can run side by side on one service.
std::string categoryOf(OSDictionary* personality)
{
    OSString* category = OSDynamicCast(OSString, personality->getObject(kIOMatchCategoryKey));
    return category ? category->getCStringNoCopy() : kIODefaultMatchCategoryKey;
}

// `names` is a single string or an array in which one matching entry is enough. Arrays may be
// nested, since each element goes through this function again. An empty array, or an object of
// another type, matches nothing.
bool nameMatches(IOService* service, OSObject* names)
{
    if (OSString* name = OSDynamicCast(OSString, names))
        return name->isEqualTo(service->getName());
    if (OSArray* list = OSDynamicCast(OSArray, names)) {
        for (unsigned int i = 0; i < list->getCount(); ++i)
            if (nameMatches(service, list->getObject(i)))
                return true;
    }
    return false;
}

// Each wanted key must exist on the service with an equal value; extra properties of the service
// do not matter, and an empty dictionary matches. The loop leaves by break on a mismatch so that
// the iterator is released on both paths.
bool propertiesMatch(IOService* service, OSDictionary* wanted)
{
    OSCollectionIterator* keys = OSCollectionIterator::withCollection(wanted);
    bool all = true;
    while (OSSymbol* key = OSDynamicCast(OSSymbol, keys->getNextObject())) {
        OSObject* value = service->copyProperty(key);
        all = value && value->isEqualTo(wanted->getObject(key));
        OSSafeRelease(value);
        if (!all)
            break;
    }
    keys->release();
    return all;
}

// A driver whose start failed must not leave anything in the registry: clients it attached go too.
void discardFailedDriver(IOService* driver, IOService* provider)
{
    OSArray* leftovers = driver->copyChildren();
    if (leftovers->getCount() > 0)
        IOLog("IOService::match - %s left %u clients attached after its failed start; terminating them\n",
              driver->getName(), leftovers->getCount());
    // Clients go before the driver is detached, and synchronously, so that none is still working
    // on the driver when its references are dropped below.
    for (unsigned int i = 0; i < leftovers->getCount(); ++i)
        if (IOService* client = OSDynamicCast(IOService, leftovers->getObject(i)))
            client->terminate(kIOServiceSynchronous);
    leftovers->release();
    Kernel::pmLeave(driver);
    driver->detach(provider);
    driver->release();
}

struct Probed {
    IOService* driver;
    SInt32 score;
};

// Allocates, initialises, attaches and probes the driver of a personality; null when any step fails.
IOService* probeDriver(IOService* service, OSDictionary* personality, SInt32* score)
{
    OSString* className = OSDynamicCast(OSString, personality->getObject(kIOClassKey));
    const char* name = className ? className->getCStringNoCopy() : "(none)";
    OSObject* object = OSMetaClass::allocClassWithName(className);
    IOService* driver = OSDynamicCast(IOService, object);
    if (!driver) {
        IOLog("IOService::match - %s: no driver class named %s\n", service->getName(), name);
        // The allocation may have succeeded with a class that is not an IOService; that object is
        // released here, while OSSafeRelease ignores a null one.
        OSSafeRelease(object);
        return nullptr;
    }
    if (!driver->init(personality)) {
        IOLog("IOService::match - %s: init of %s failed\n", service->getName(), name);
        driver->release();
        return nullptr;
    }
    if (!driver->attach(service)) {
        IOLog("IOService::match - %s: %s could not attach\n", service->getName(), name);
        driver->release();
        return nullptr;
    }
    // A driver accepts by returning itself; any other answer, null included, counts as refusal.
    // `score` enters with the personality's own score, and probe may change it through the
    // pointer. Since attach has already succeeded, a refusal must detach before the release.
    if (driver->probe(service, score) != driver) {
        IOLog("IOService::match - %s: probe of %s failed\n", service->getName(), name);
        driver->detach(service);
        driver->release();
        return nullptr;
    }
    return driver;
}

// One match category: every candidate probes, then the best probe score that starts wins.
void matchCategory(IOService* service, const std::string& category, std::vector<OSDictionary*> candidates)
{
    // This first sort only sets the order of probing. It is stable, so personalities with equal
    // scores keep the catalogue's order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](OSDictionary* a, OSDictionary* b) { return probeScoreOf(a) > probeScoreOf(b); });
    std::vector<Probed> probed;
    for (OSDictionary* personality : candidates) {
        SInt32 score = probeScoreOf(personality);
        if (IOService* driver = probeDriver(service, personality, &score))
            probed.push_back({driver, score});
    }
    // Sorted again because probing can change the scores. With personalities at 1000 and 500, if
    // the second one's probe raises its score to 2000, it is started first, and the other is tried
    // only if that start fails.
    std::stable_sort(probed.begin(), probed.end(), [](const Probed& a, const Probed& b) { return a.score > b.score; });
    bool started = false;
    for (const Probed& candidate : probed) {
        IOService* driver = candidate.driver;
        // Once one driver has started, or the service has gone inactive, the remaining candidates
        // are only attached and probed, so detaching and releasing them is enough.
        if (started || service->isInactive()) {
            driver->detach(service);
            driver->release();
            continue;
        }
        if (driver->start(service)) {
            started = true;
            {
                std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
                // Recorded so that a later match() on the same service skips this category and
                // does not start a second driver in it. The lock is taken only after start() has
                // returned.
                IOServiceKernel::priv(service).matchedCategories.push_back(category);
            }
            driver->release();  // the registry keeps it
            continue;
        }
        IOLog("IOService::match - %s: start of %s failed\n", service->getName(), driver->getName());
        {
            std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
            // terminatePhase2 calls stop() where this flag is set, so a driver whose start failed
            // must not keep it.
            IOServiceKernel::priv(driver).started = false;
        }
        discardFailedDriver(driver, service);
    }
}

// Groups the personalities that fit the service by category, then runs the competition for each
// category that has no driver yet. `categories` and `candidates` are parallel: the position of a
// name in the first is the position of its personalities in the second.
void matchDrivers(IOService* service)
{
    if (!gIOCatalogue)
        return;
    OSArray* personalities = gIOCatalogue->copyPersonalitiesForProvider(service);
    std::vector<std::string> categories;
    std::vector<std::vector<OSDictionary*>> candidates;
    for (unsigned int i = 0; i < personalities->getCount(); ++i) {
        OSDictionary* personality = OSDynamicCast(OSDictionary, personalities->getObject(i));
        SInt32 score = personality ? probeScoreOf(personality) : 0;
        if (!personality || !IOServiceKernel::matches(service, personality, &score))
            continue;
        std::string category = categoryOf(personality);
        auto it = std::find(categories.begin(), categories.end(), category);
        if (it == categories.end()) {
            categories.push_back(category);
            candidates.emplace_back();
            // The push_back above may have moved the vector's storage, so the iterator is taken
            // afresh. For a second category it is begin() + 1, which selects candidates[1].
            it = categories.end() - 1;
        }
        candidates[size_t(it - categories.begin())].push_back(personality);
    }
    for (size_t c = 0; c < categories.size(); ++c) {
        {
            std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
            const auto& done = IOServiceKernel::priv(service).matchedCategories;
            // The `continue` also leaves the guard's scope. The lock is held for this lookup only,
            // not while matchCategory runs driver code.
            if (std::find(done.begin(), done.end(), categories[c]) != done.end())
                continue;
        }
        matchCategory(service, categories[c], candidates[c]);
    }
    // The candidate lists hold bare pointers to the personalities, and this array keeps them
    // alive, so it is released only after the last category is done.
    personalities->release();
}

// Takes the flag and reports whether it was clear.
bool firstTime(bool& flag)
{
    // The test and the set happen under one lock, so when two threads match the same service, only
    // one of them is told that it was first.
    std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
    bool first = !flag;
    flag = true;
    return first;
}

// `table`, or a new matching dictionary, with the key set to `value`; the caller's reference to `value` passes
// to the dictionary.
OSDictionary* matchingWith(const char* key, OSObject* value, OSDictionary* table)
{
    OSDictionary* matching = table ? table : OSDictionary::withCapacity(2);
    matching->setObject(key, value);
    value->release();
    return matching;
}

}  // namespace

// Publish notifications go out before drivers are matched and matched notifications after, so a
// publish handler sees the service before this pass has started drivers on it. A repeated call
// sends the plain types again, but the two "first" types once per service.
void IOServiceKernel::match(IOService* service)
{
    if (service->isInactive())
        return;
    IOServicePrivate& state = priv(service);
    bool firstPublish = firstTime(state.firstPublished);
    notify(gIOPublishNotification, service);
    if (firstPublish)
        notify(gIOFirstPublishNotification, service);
    matchDrivers(service);
    // Checked again because the service may have been terminated while drivers were probing and
    // starting; it is then not announced as matched.
    if (service->isInactive())
        return;
    bool firstMatch = firstTime(state.firstMatched);
    notify(gIOMatchedNotification, service);
    if (firstMatch)
        notify(gIOFirstMatchNotification, service);
}

// All criteria present in the table must hold, and an absent one restricts nothing. The cheap
// checks come first and the service's own matchPropertyTable has the last word.
bool IOServiceKernel::matches(IOService* service, OSDictionary* table, SInt32* score)
{
    if (!service || !table)
        return false;
    if (OSString* className = OSDynamicCast(OSString, table->getObject(kIOProviderClassKey))) {
        // A provider class that is not known at the moment fails the match. A known one accepts
        // its subclasses too.
        const OSMetaClass* meta = OSMetaClass::getMetaClassWithName(className->getCStringNoCopy());
        if (!meta || !service->getMetaClass()->inheritsFrom(meta))
            return false;
    }
    if (OSObject* names = table->getObject(kIONameMatchKey); names && !nameMatches(service, names))
        return false;
    if (OSDictionary* wanted = OSDynamicCast(OSDictionary, table->getObject(kIOPropertyMatchKey));
        wanted && !propertiesMatch(service, wanted))
        return false;
    // Callers that do not care about the score pass null; the local variable means that
    // matchPropertyTable gets a valid pointer either way.
    SInt32 unused = 0;
    return service->matchPropertyTable(table, score ? score : &unused);
}

// Walks breadth-first from the root under the registry lock. Each returned service carries a
// reference that the caller must release.
std::vector<IOService*> IOServiceKernel::registeredServices()
{
    std::vector<IOService*> services;
    std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
    IOService* root = Kernel::root();
    if (!root)
        return services;
    std::vector<IOService*> pending{root};
    std::set<IOService*> seen;
    while (!pending.empty()) {
        IOService* service = pending.front();
        pending.erase(pending.begin());
        // A service attached to several providers is reached once through each of them; the set
        // lets it through the first time only, which also ends the walk if there is a loop.
        if (!seen.insert(service).second)
            continue;
        // A service that is unregistered or inactive is left out, but its children are still
        // visited, so registered services below it are found.
        if (priv(service).registered && !priv(service).inactive) {
            service->retain();
            services.push_back(service);
        }
        OSArray* children = service->copyChildren();
        for (unsigned int i = 0; i < children->getCount(); ++i)
            if (IOService* child = OSDynamicCast(IOService, children->getObject(i)))
                pending.push_back(child);
        children->release();
    }
    return services;
}

// Copies and retains the notifiers of this type under the lock, then delivers without it. Handlers
// can thus add or remove notifiers without disturbing the loop, and they run in list order, which
// is by descending priority.
void IOServiceKernel::notify(const OSSymbol* type, IOService* service)
{
    std::vector<IOServiceNotifier*> notifiers;
    {
        std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
        for (IONotifier* notifier : Kernel::matchingNotifiers()) {
            // The cast is unchecked, so the list must hold nothing but IOServiceNotifier objects,
            // as addMatchingNotification ensures for what it inserts.
            IOServiceNotifier* n = static_cast<IOServiceNotifier*>(notifier);
            if (n->type() == type) {
                n->retain();
                notifiers.push_back(n);
            }
        }
    }
    for (IOServiceNotifier* notifier : notifiers) {
        notifier->deliver(service);
        notifier->release();
    }
}

// Expects the services top-down, providers before their clients, each with a reference that is
// released at the end. Three passes follow: interest messages, willTerminate, then stopping and
// detaching in reverse order.
void IOServiceKernel::terminatePhase2(std::vector<IOService*> subtree, IOOptionBits options)
{
    // Only providers that are themselves going are announced to their clients. If A is attached to
    // P and B to A, and the subtree is A and B, then B hears about A, while A hears nothing about
    // P, which stays.
    std::set<IOService*> going(subtree.begin(), subtree.end());
    for (IOService* service : subtree) {
        std::vector<IONotifier*> interest;
        {
            std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
            interest = priv(service).interest;
            // Retained while the lock is held, so that a notifier removed before its message is
            // posted still exists.
            for (IONotifier* notifier : interest)
                notifier->retain();
        }
        for (IONotifier* notifier : interest) {
            MessageDelivery::post(notifier, kIOMessageServiceIsTerminated, service, nullptr, 0);
            notifier->release();
        }
    }
    // Clients learn that their provider goes, top-down.
    for (IOService* service : subtree) {
        OSArray* providers = service->copyParents();
        for (unsigned int i = 0; i < providers->getCount(); ++i) {
            IOService* provider = OSDynamicCast(IOService, providers->getObject(i));
            if (provider && going.count(provider))
                service->willTerminate(provider, options);
        }
        providers->release();
    }
    // Then they stop and leave, bottom-up.
    for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
        IOService* service = *it;
        // This copy serves twice: for didTerminate now and for the detaching below. The loop there
        // walks the copy, so detaching does not change what it iterates over.
        OSArray* providers = service->copyParents();
        for (unsigned int i = 0; i < providers->getCount(); ++i) {
            IOService* provider = OSDynamicCast(IOService, providers->getObject(i));
            bool defer = false;
            if (provider && going.count(provider))
                service->didTerminate(provider, options, &defer);
        }
        bool wasStarted;
        bool wasRegistered;
        {
            std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
            wasStarted = priv(service).started;
            wasRegistered = priv(service).registered;
            // Read and cleared in one step under the lock, so stop() is not called again on the
            // strength of the same start.
            priv(service).started = false;
        }
        // Calls into a user client are stopped before its stop() runs, so that stop() does not
        // tear down state ahead of this step.
        if (IOUserClient* client = OSDynamicCast(IOUserClient, service))
            Kernel::stopUserClientCalls(client);
        // Comes before the detaching below, because getProvider() needs the service to be attached
        // still.
        if (wasStarted)
            service->stop(service->getProvider());
        Kernel::pmLeave(service);
        // Clients from the subtree came earlier in the reversed order and have detached
        // themselves, so this finds those that are left, such as clients outside the subtree.
        OSArray* clients = service->copyChildren();
        for (unsigned int i = 0; i < clients->getCount(); ++i)
            if (IOService* client = OSDynamicCast(IOService, clients->getObject(i)))
                client->detach(service);
        clients->release();
        for (unsigned int i = 0; i < providers->getCount(); ++i)
            if (IOService* provider = OSDynamicCast(IOService, providers->getObject(i)))
                service->detach(provider);
        providers->release();
        // Sent after stop and detach, and only for services that had been registered; the
        // subtree's reference keeps the object valid for the handlers.
        if (wasRegistered)
            notify(gIOTerminatedNotification, service);
    }
    // Held back until all passes are over, because providers and clients in the subtree refer to
    // each other up to this point.
    for (IOService* service : subtree)
        service->release();
}

// Passing a `table` adds a criterion to it and returns that same dictionary, so the result of
// nameMatching can be passed in to require both a name and a class. A null name returns null and
// leaves `table` as it was, still the caller's to release.
OSDictionary* IOService::serviceMatching(const char* className, OSDictionary* table)
{
    if (!className)
        return nullptr;
    return matchingWith(kIOProviderClassKey, OSString::withCString(className), table);
}

OSDictionary* IOService::nameMatching(const char* name, OSDictionary* table)
{
    if (!name)
        return nullptr;
    return matchingWith(kIONameMatchKey, OSString::withCString(name), table);
}

OSDictionary* IOService::propertyMatching(const OSSymbol* key, const OSObject* value, OSDictionary* table)
{
    if (!key || !value)
        return nullptr;
    OSDictionary* wanted = OSDictionary::withCapacity(1);
    wanted->setObject(key, value);
    // All property criteria sit under one key, so a second call on the same `table` replaces the
    // earlier property instead of adding to it.
    return matchingWith(kIOPropertyMatchKey, wanted, table);
}

// Returns an iterator the caller must release; when nothing matches it is an iterator over an
// empty array, and only a null dictionary gives null.
OSIterator* IOService::getMatchingServices(OSDictionary* matching)
{
    if (!matching)
        return nullptr;
    OSArray* found = OSArray::withCapacity(4);
    for (IOService* service : IOServiceKernel::registeredServices()) {
        if (IOServiceKernel::matches(service, matching, nullptr))
            found->setObject(service);
        service->release();
    }
    OSIterator* iterator = OSCollectionIterator::withCollection(found);
    // The iterator holds its own reference to the array, so the local one can go.
    found->release();
    return iterator;
}

IONotifier* IOService::addMatchingNotification(const OSSymbol* type, OSDictionary* matching,
                                               IOServiceMatchingNotificationHandler handler, void* target,
                                               void* ref, SInt32 priority)
{
    bool reportsExisting = type == gIOPublishNotification || type == gIOFirstPublishNotification ||
                           type == gIOMatchedNotification || type == gIOFirstMatchNotification;
    // An unknown type is refused here, since notify() compares types by pointer and would never
    // reach such a notifier.
    if (!matching || !handler || !type || !(reportsExisting || type == gIOTerminatedNotification))
        return nullptr;
    IOServiceNotifier* notifier = new IOServiceNotifier;
    if (!notifier->setUp(type, matching, handler, target, ref, priority)) {
        notifier->release();
        return nullptr;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(Kernel::registryLock());
        auto& list = Kernel::matchingNotifiers();
        // Finds the first notifier of lower priority and inserts before it. With 10, 5, 5 in the
        // list, a new 7 lands after the 10, and a new 5 goes to the end, so equal priorities keep
        // their order of registration.
        auto at = std::find_if(list.begin(), list.end(), [&](IONotifier* other) {
            return static_cast<IOServiceNotifier*>(other)->priority() < priority;
        });
        notifier->retain();  // the list's reference
        list.insert(at, notifier);
    }
    // The notifier is listed before existing services are scanned, so a service published in
    // between is not missed. If both paths find it, the set in deliver() drops the second report.
    if (reportsExisting) {
        for (IOService* service : IOServiceKernel::registeredServices()) {
            notifier->deliver(service);
            service->release();
        }
    }
    return notifier;
}

// The default accepts every table and leaves the score alone; a service class overrides it to add
// conditions of its own.
bool IOService::matchPropertyTable(OSDictionary*, SInt32*)
{
    return true;
}

bool IOService::matchPropertyTable(OSDictionary* table)
{
    SInt32 score = 0;
    return matchPropertyTable(table, &score);
}
