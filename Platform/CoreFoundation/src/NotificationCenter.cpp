// CFNotificationCenter: the distributed center, delivering within this process on the posting thread.
#include "PropertyList.h"
#include "Runtime.h"

#include <CoreFoundation/CFNotificationCenter.h>
#include <CoreFoundation/CFString.h>
#include <Machine/Clock.h>

#include <algorithm>
#include <atomic>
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

namespace CF {

namespace {

// One AddObserver call. Name and object are retained copies, or NULL for any.
struct Registration {
    const void* observer;
    CFNotificationCallback callback;
    CFStringRef name;
    CFStringRef object;
    std::atomic<bool> removed{false};
    int inFlight = 0;  // deliveries under way, guarded by the center's mutex

    ~Registration()
    {
        if (name)
            CFRelease(name);
        if (object)
            CFRelease(object);
    }
};

struct Center {
    std::mutex mutex;
    Machine::WaitQueue deliveriesDone;  // a platform wait, so that a run loop thread removing an observer idles
    std::vector<std::shared_ptr<Registration>> registrations;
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
    Center& state = center();
    std::vector<std::shared_ptr<Registration>> targets;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        for (const auto& registration : state.registrations) {
            if (matches(registration->name, name) && matches(registration->object, object)) {
                ++registration->inFlight;
                targets.push_back(registration);
            }
        }
    }
    // Observers get their own copy, as they would from another process.
    CFDictionaryRef info =
        userInfo ? static_cast<CFDictionaryRef>(deepCopy(userInfo, kCFPropertyListImmutable)) : nullptr;
    for (const auto& registration : targets) {
        if (!registration->removed.load()) {
            t_delivering.push_back(registration.get());
            registration->callback(centerRef, const_cast<void*>(registration->observer), name, object, info);
            t_delivering.pop_back();
        }
        std::lock_guard<std::mutex> lock(state.mutex);
        if (--registration->inFlight == 0 && registration->removed.load())
            state.deliveriesDone.wakeAll();
    }
    if (info)
        CFRelease(info);
}

}  // namespace
}  // namespace CF

namespace {
constinit CFNotificationCenterObject s_distributedCenter;
}  // namespace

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
    auto registration = std::make_shared<CF::Registration>();
    registration->observer = observer;
    registration->callback = callBack;
    registration->name = name ? CFStringCreateCopy(nullptr, name) : nullptr;
    registration->object = object ? CFStringCreateCopy(nullptr, static_cast<CFStringRef>(object)) : nullptr;
    CF::Center& state = CF::center();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.registrations.push_back(std::move(registration));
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
