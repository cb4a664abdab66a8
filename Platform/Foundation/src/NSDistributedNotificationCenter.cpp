// Notifications to every program of the user, over CoreFoundation's distributed center.
#include <Foundation/NSNotification.h>

#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include "Constants.h"

#include <CoreFoundation/CFNotificationCenter.h>

// One CF registration: the handler it calls and what it was registered for.
struct NSDistributedNotificationCenter::Forward {
    // Not retained and compared by address only, so the observer must be removed before it is
    // destroyed.
    id observer;
    NSNotificationHandler handler;
    NSRef<NSString> name;
    NSRef<NSString> object;
};

namespace {

// CF calls this with the Forward given at registration as info. The pool takes the autoreleased
// name, sender and user info made for the handler, so a handler that keeps one of them must retain
// it.
void deliver(CFNotificationCenterRef, void* info, CFNotificationName name, const void* object, CFDictionaryRef userInfo)
{
    NSAutoreleasePool pool;
    auto* forward = static_cast<NSDistributedNotificationCenter::Forward*>(info);
    // CF allows any pointer as the object, so the type is checked before the cast; something other
    // than a string reaches the handler as a null sender.
    NSString* sender = object && CFGetTypeID(object) == CFStringGetTypeID() ? NSString::fromCF(static_cast<CFStringRef>(object))
                                                                           : nullptr;
    forward->handler(NSNotification::notificationWithName(NSString::fromCF(name), sender, NSDictionary::fromCF(userInfo)));
}

}  // namespace

// Made on first use and never deleted, so the destructor does not run for this center.
NSDistributedNotificationCenter* NSDistributedNotificationCenter::defaultCenter()
{
    static NSDistributedNotificationCenter* center = new NSDistributedNotificationCenter;
    return center;
}

NSDistributedNotificationCenter::~NSDistributedNotificationCenter()
{
    for (Forward* forward : m_forwards) {
        // CF holds the bare Forward pointer, so its registration must go before the memory does.
        CFNotificationCenterRemoveEveryObserver(CFNotificationCenterGetDistributedCenter(), forward);
        delete forward;
    }
}

// A null name listens for every name and a null object for every sender. The object must be a
// string because the notification crosses to other programs, where a pointer means nothing.
void NSDistributedNotificationCenter::addObserver(id observer, NSNotificationHandler handler, NSString* name, id object)
{
    if (!observer || !handler)
        return;
    auto* sender = dynamic_cast<NSString*>(object);
    if (object && !sender) {
        Foundation::report("NSDistributedNotificationCenter addObserver", "the object must be a string");
        return;
    }
    auto* forward = new Forward{observer, std::move(handler), name, sender};
    {
        std::lock_guard<std::mutex> hold(m_forwardsMutex);
        m_forwards.push_back(forward);
    }
    // The Forward serves both as CF's observer and as the info for deliver. Each registration has
    // its own address, so it can be taken away later without touching others of the same observer.
    CFNotificationCenterAddObserver(CFNotificationCenterGetDistributedCenter(), forward, deliver,
                                    name ? name->cfString() : nullptr, sender ? sender->cfString() : nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
}

void NSDistributedNotificationCenter::removeObserver(id observer)
{
    removeObserver(observer, nullptr, nullptr);
}

// A null name or object matches everything. Given a name, only registrations made for that name
// go: one made for all names stays, since its own name is null.
void NSDistributedNotificationCenter::removeObserver(id observer, NSString* name, id object)
{
    // Matches are collected under the mutex but removed from CF after it is let go. CF may wait
    // for a running handler, and that handler may itself need the mutex to add or remove an
    // observer.
    std::vector<Forward*> removed;
    {
        std::lock_guard<std::mutex> hold(m_forwardsMutex);
        for (auto it = m_forwards.begin(); it != m_forwards.end();) {
            Forward* forward = *it;
            bool matches = forward->observer == observer && (!name || (forward->name && forward->name->isEqual(name))) &&
                           (!object || (forward->object && forward->object->isEqual(object)));
            if (matches) {
                removed.push_back(forward);
                it = m_forwards.erase(it);
            } else {
                ++it;
            }
        }
    }
    // CF's removal waits for calls under way, so the forward may go after it.
    for (Forward* forward : removed) {
        CFNotificationCenterRemoveEveryObserver(CFNotificationCenterGetDistributedCenter(), forward);
        delete forward;
    }
}

void NSDistributedNotificationCenter::postNotificationName(NSString* name, NSString* object, NSDictionary* userInfo,
                                                           bool deliverImmediately)
{
    // Both arms have the options type, which picks the overload below; a bool here would call this
    // one again without end.
    postNotificationName(name, object, userInfo,
                         deliverImmediately ? NSDistributedNotificationDeliverImmediately : NSDistributedNotificationOptions(0));
}

void NSDistributedNotificationCenter::postNotificationName(NSString* name, NSString* object, NSDictionary* userInfo,
                                                           NSDistributedNotificationOptions options)
{
    if (!name)
        return;
    // The copy is owned here and released after the post. A null result for a non-null userInfo
    // means that something in it has no property list form, and then nothing is posted.
    CFTypeRef info = userInfo ? userInfo->copyPropertyList() : nullptr;
    if (userInfo && !info) {
        Foundation::report("NSDistributedNotificationCenter postNotificationName", "the user info is not a property list");
        return;
    }
    CFOptionFlags flags = 0;
    if (options & NSDistributedNotificationDeliverImmediately)
        flags |= kCFNotificationDeliverImmediately;
    if (options & NSDistributedNotificationPostToAllSessions)
        flags |= kCFNotificationPostToAllSessions;
    CFNotificationCenterPostNotificationWithOptions(CFNotificationCenterGetDistributedCenter(), name->cfString(),
                                                    object ? object->cfString() : nullptr,
                                                    static_cast<CFDictionaryRef>(info), flags);
    if (info)
        CFRelease(info);
}
