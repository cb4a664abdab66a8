// CFNotificationCenter: the distributed center. A post reaches the matching observers of this process and, over
// the session bus, of the user's other processes; each observer gets it on the run loop of the thread that added it.
#include "DistributedBus.h"
#include "PropertyList.h"
#include "Runtime.h"

#include <CoreFoundation/CFNotificationCenter.h>
#include <CoreFoundation/CFRunLoop.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/HL40DistributedNotifications.h>
#include <Machine/Clock.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace CF {
namespace {
constexpr TypeClass kNotificationCenterClass{kNotificationCenterTypeId, nullptr, nullptr, nullptr, nullptr};
}  // namespace
}  // namespace CF

struct CFNotificationCenterObject : CF::Object {
    static constexpr CFTypeID kTypeId = CF::kNotificationCenterTypeId;
    constexpr CFNotificationCenterObject() : Object(&CF::kNotificationCenterClass, CF::kImmortal) {}
};

namespace {
constinit CFNotificationCenterObject s_distributedCenter;
}  // namespace

namespace CF {

namespace {

struct Inbox;

// One AddObserver call. Name and object are retained copies, or NULL for any.
struct Registration {
    const void* observer;
    CFNotificationCallback callback;
    CFStringRef name;
    CFStringRef object;
    std::shared_ptr<Inbox> inbox;  // of the loop it was added on
    std::atomic<bool> removed{false};
    int inFlight = 0;  // callbacks under way, guarded by the center's mutex

    ~Registration()
    {
        if (name)
            CFRelease(name);
        if (object)
            CFRelease(object);
    }
};

// One posted notification, shared by its deliveries: immutable, so any thread may read it.
struct Notification {
    CFStringRef name;
    CFStringRef object;
    CFDictionaryRef userInfo;

    Notification(CFStringRef name, CFStringRef object, CFDictionaryRef userInfo)
        : name(CFStringCreateCopy(nullptr, name)),
          object(object ? CFStringCreateCopy(nullptr, object) : nullptr),
          userInfo(userInfo ? static_cast<CFDictionaryRef>(deepCopy(userInfo, kCFPropertyListImmutable)) : nullptr)
    {
    }
    ~Notification()
    {
        for (CFTypeRef owned : {CFTypeRef(name), CFTypeRef(object), CFTypeRef(userInfo)}) {
            if (owned)
                CFRelease(owned);
        }
    }
};

struct Delivery {
    std::shared_ptr<Registration> registration;
    std::shared_ptr<const Notification> notification;
};

// The deliveries waiting for one run loop, performed by a source in the loop's common modes. The loop owns the
// source, and the source its inbox: both go when the loop's thread ends.
struct Inbox {
    CFRunLoopSourceRef source = nullptr;  // valid while open
    std::deque<Delivery> pending;  // guarded by the center's mutex
    bool open = true;              // false once the loop's thread ended
};

struct Center {
    std::mutex mutex;
    Machine::WaitQueue deliveriesDone;  // a platform wait, so that a run loop thread removing an observer idles
    std::vector<std::shared_ptr<Registration>> registrations;
    std::map<CFRunLoopRef, std::shared_ptr<Inbox>> inboxes;
};

Center& center()
{
    static Center* instance = new Center;  // observers may be removed from static destructors
    return *instance;
}

// The registrations whose callback this thread is running, so that an observer may remove itself from inside it.
thread_local std::vector<const Registration*> t_delivering;

bool matches(CFStringRef filter, CFTypeRef value)
{
    return !filter || (value && CFEqual(filter, value));
}

bool isStringOrNull(const void* object)
{
    return !object || CFGetTypeID(object) == CFStringGetTypeID();
}

void deliver(const Delivery& delivery)
{
    Center& state = center();
    Registration& registration = *delivery.registration;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (registration.removed.load())
            return;
        ++registration.inFlight;
    }
    const Notification& notification = *delivery.notification;
    t_delivering.push_back(&registration);
    registration.callback(&s_distributedCenter, const_cast<void*>(registration.observer), notification.name,
                          notification.object, notification.userInfo);
    t_delivering.pop_back();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (--registration.inFlight == 0 && registration.removed.load())
        state.deliveriesDone.wakeAll();
}

void performInbox(void* info)
{
    Inbox& inbox = **static_cast<std::shared_ptr<Inbox>*>(info);
    std::deque<Delivery> deliveries;
    {
        std::lock_guard<std::mutex> lock(center().mutex);
        deliveries.swap(inbox.pending);
    }
    for (const Delivery& delivery : deliveries)
        deliver(delivery);
}

// The loop's thread ended: what it would have delivered goes nowhere.
void closeInbox(void* info, CFRunLoopRef loop, CFStringRef)
{
    Center& state = center();
    std::lock_guard<std::mutex> lock(state.mutex);
    Inbox& inbox = **static_cast<std::shared_ptr<Inbox>*>(info);
    inbox.open = false;
    inbox.pending.clear();
    state.inboxes.erase(loop);
}

void releaseInbox(const void* info)
{
    delete static_cast<const std::shared_ptr<Inbox>*>(info);
}

// The inbox of the calling thread's run loop; one made here (made = true) still has to join the loop. Called with
// the mutex held.
std::shared_ptr<Inbox> currentInbox(Center& state, bool& made)
{
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    auto found = state.inboxes.find(loop);
    made = found == state.inboxes.end();
    if (!made)
        return found->second;
    auto inbox = std::make_shared<Inbox>();
    CFRunLoopSourceContext context{};
    context.info = new std::shared_ptr<Inbox>(inbox);
    context.release = releaseInbox;
    context.cancel = closeInbox;
    context.perform = performInbox;
    inbox->source = CFRunLoopSourceCreate(nullptr, 0, &context);
    state.inboxes.emplace(loop, inbox);
    return inbox;
}

// Queues the notification for every matching observer of this process, on the observer's loop.
void deliverHere(CFStringRef name, CFStringRef object, CFDictionaryRef userInfo)
{
    auto notification = std::make_shared<const Notification>(name, object, userInfo);
    std::vector<CFRunLoopSourceRef> signalled;
    Center& state = center();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        for (const auto& registration : state.registrations) {
            Inbox& inbox = *registration->inbox;
            if (inbox.open && matches(registration->name, name) && matches(registration->object, object)) {
                inbox.pending.push_back(Delivery{registration, notification});
                if (std::find(signalled.begin(), signalled.end(), inbox.source) == signalled.end())
                    signalled.push_back((CFRunLoopSourceRef)CFRetain(inbox.source));
            }
        }
    }
    for (CFRunLoopSourceRef source : signalled) {
        CFRunLoopSourceSignal(source);
        CFRelease(source);
    }
}

void post(CFNotificationCenterRef centerRef, CFStringRef name, const void* object, CFDictionaryRef userInfo)
{
    if (!as<CFNotificationCenterObject>(centerRef, "CFNotificationCenterPostNotification"))
        return;
    if (!isA(name, kStringTypeId) || !isStringOrNull(object)) {
        report("CFNotificationCenterPostNotification", "the name and the object must be strings");
        return;
    }
    if (userInfo && (!isA(userInfo, kDictionaryTypeId) || !isPropertyList(userInfo))) {
        report("CFNotificationCenterPostNotification", "the user info must be a property-list dictionary");
        return;
    }
    auto objectString = static_cast<CFStringRef>(object);
    deliverHere(name, objectString, userInfo);
    DistributedBus::send(name, objectString, userInfo);
}

}  // namespace
}  // namespace CF

bool HL40SettleDistributedNotifications()
{
    return CF::DistributedBus::settle();
}

CFTypeID CFNotificationCenterGetTypeID(void)
{
    return CF::kNotificationCenterTypeId;
}

CFNotificationCenterRef CFNotificationCenterGetDistributedCenter(void)
{
    return &s_distributedCenter;
}

void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void* observer,
                                     CFNotificationCallback callBack, CFStringRef name, const void* object,
                                     CFNotificationSuspensionBehavior)
{
    if (!CF::as<CFNotificationCenterObject>(center, "CFNotificationCenterAddObserver"))
        return;
    if (!callBack || (name && !CF::isA(name, CF::kStringTypeId)) || !CF::isStringOrNull(object)) {
        CF::report("CFNotificationCenterAddObserver", "needs a callback, and strings for the name and the object");
        return;
    }
    CF::DistributedBus::listen(CF::deliverHere);
    auto registration = std::make_shared<CF::Registration>();
    registration->observer = observer;
    registration->callback = callBack;
    registration->name = name ? CFStringCreateCopy(nullptr, name) : nullptr;
    registration->object = object ? CFStringCreateCopy(nullptr, static_cast<CFStringRef>(object)) : nullptr;
    CF::Center& state = CF::center();
    bool made = false;
    CFRunLoopSourceRef source;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        registration->inbox = CF::currentInbox(state, made);
        source = registration->inbox->source;
        state.registrations.push_back(std::move(registration));
    }
    // Outside the center's lock: scheduling calls back into the loop. From here the loop owns the source.
    if (made) {
        CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopCommonModes);
        CFRelease(source);
    }
}

void CFNotificationCenterRemoveObserver(CFNotificationCenterRef center, const void* observer, CFStringRef name,
                                        const void* object)
{
    if (!CF::as<CFNotificationCenterObject>(center, "CFNotificationCenterRemoveObserver"))
        return;
    CF::Center& state = CF::center();
    std::vector<std::shared_ptr<CF::Registration>> removed;
    std::unique_lock<std::mutex> lock(state.mutex);
    auto& all = state.registrations;
    for (auto it = all.begin(); it != all.end();) {
        bool match = (*it)->observer == observer && (!name || ((*it)->name && CFEqual(name, (*it)->name))) &&
                     (!object || ((*it)->object && CFEqual(object, (*it)->object)));
        if (match) {
            (*it)->removed.store(true);
            removed.push_back(*it);
            it = all.erase(it);
        } else {
            ++it;
        }
    }
    // Wait for deliveries on other threads; those this thread is inside of finish after it returns.
    for (const auto& registration : removed) {
        int own = int(std::count(CF::t_delivering.begin(), CF::t_delivering.end(), registration.get()));
        while (registration->inFlight > own)
            state.deliveriesDone.wait(lock);
    }
    lock.unlock();
}

void CFNotificationCenterRemoveEveryObserver(CFNotificationCenterRef center, const void* observer)
{
    CFNotificationCenterRemoveObserver(center, observer, nullptr, nullptr);
}

void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFStringRef name, const void* object,
                                          CFDictionaryRef userInfo, Boolean)
{
    CF::post(center, name, object, userInfo);
}

void CFNotificationCenterPostNotificationWithOptions(CFNotificationCenterRef center, CFStringRef name,
                                                     const void* object, CFDictionaryRef userInfo, CFOptionFlags)
{
    CF::post(center, name, object, userInfo);
}
