// Notifications within the process, delivered on the posting thread.
#include <Foundation/NSNotification.h>

#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include <Machine/Clock.h>

#include <thread>

// Delivers notifications to handlers inside the process, on the thread that posts them. A post
// first takes a snapshot of the matching registrations under the center's mutex, then calls each
// handler with no lock held, so handlers may post, add or remove in turn. Each registration has
// its own mutex, removed flag and count of running calls, through which a removal and a post on
// different threads agree on whether a handler may still start.
NSNotification::NSNotification(NSString* name, id object, NSDictionary* userInfo)
    : m_name(name), m_object(object), m_userInfo(userInfo)
{
    for (NSObject* held : {static_cast<NSObject*>(m_name), m_object, static_cast<NSObject*>(m_userInfo)}) {
        if (held)
            held->retain();
    }
}

NSNotification::~NSNotification()
{
    for (NSObject* held : {static_cast<NSObject*>(m_name), m_object, static_cast<NSObject*>(m_userInfo)}) {
        if (held)
            held->release();
    }
}

NSNotification* NSNotification::notificationWithName(NSString* name, id object, NSDictionary* userInfo)
{
    return NSAutoreleased<NSNotification>(name, object, userInfo);
}

// One observer's interest; `calls` counts the calls running, so that a removal can wait for them.
struct NSNotificationCenter::Registration {
    // Neither observer nor object is retained, so the observer must be removed before it is
    // destroyed.
    id observer;
    NSNotificationHandler handler;
    NSRef<NSString> name;
    id object;
    std::mutex mutex;
    Machine::WaitQueue idle;
    bool removed = false;
    int calls = 0;
    std::thread::id caller;
};

NSNotificationCenter* NSNotificationCenter::defaultCenter()
{
    static NSNotificationCenter* center = new NSNotificationCenter;
    return center;
}

NSNotificationCenter::~NSNotificationCenter() = default;

void NSNotificationCenter::addObserver(id observer, NSNotificationHandler handler, NSString* name, id object)
{
    if (!observer || !handler)
        return;
    auto registration = std::make_shared<Registration>();
    registration->observer = observer;
    registration->handler = std::move(handler);
    registration->name = name;
    registration->object = object;
    std::lock_guard<std::mutex> hold(m_mutex);
    m_registrations.push_back(std::move(registration));
}

void NSNotificationCenter::removeObserver(id observer)
{
    removeMatching(observer, nullptr, nullptr, true);
}

// A null name removes the observer's registrations for all names. With a name given, one that was
// made for every name stays.
void NSNotificationCenter::removeObserver(id observer, NSString* name, id object)
{
    removeMatching(observer, name, object, name == nullptr);
}

void NSNotificationCenter::removeMatching(id observer, NSString* name, id object, bool anyName)
{
    // Shared ownership keeps these registrations alive after they leave the list, while a post may
    // still have them in its snapshot.
    std::vector<std::shared_ptr<Registration>> removed;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        for (auto it = m_registrations.begin(); it != m_registrations.end();) {
            Registration& r = **it;
            bool nameMatches = anyName || (r.name && r.name->isEqual(name));
            // Objects are compared by address here, whereas matching also accepts an equal object.
            if (r.observer == observer && nameMatches && (!object || r.object == object)) {
                removed.push_back(*it);
                it = m_registrations.erase(it);
            } else {
                ++it;
            }
        }
    }
    // A call already under way on another thread finishes before the observer may go.
    Machine::Clock::ThreadScope scope;
    for (auto& registration : removed) {
        std::unique_lock<std::mutex> hold(registration->mutex);
        // A post that has this registration in its snapshot but has not begun the call sees the
        // flag and skips it.
        registration->removed = true;
        while (registration->calls > 0 && registration->caller != std::this_thread::get_id())
            registration->idle.wait(hold);
    }
}

// Returns a copy, so changes to the list during a post can't disturb its loop; an observer added
// meanwhile gets only later posts.
std::vector<std::shared_ptr<NSNotificationCenter::Registration>> NSNotificationCenter::matching(NSString* name, id object)
{
    std::vector<std::shared_ptr<Registration>> found;
    std::lock_guard<std::mutex> hold(m_mutex);
    for (const auto& registration : m_registrations) {
        bool nameMatches = !registration->name || registration->name->isEqual(name);
        // A registration without an object takes every sender. Otherwise the same or an equal
        // object will do, so two separate strings with the same text match.
        bool objectMatches = !registration->object || registration->object == object ||
                             (object && registration->object->isEqual(object));
        if (nameMatches && objectMatches)
            found.push_back(registration);
    }
    return found;
}

void NSNotificationCenter::postNotification(NSNotification* notification)
{
    if (!notification)
        return;
    NSRef<NSNotification> keep(notification);
    for (const auto& registration : matching(notification->name(), notification->object())) {
        {
            // The check and the count share one hold of the mutex: a removal either sets the flag
            // first and stops the call, or finds it counted.
            std::lock_guard<std::mutex> hold(registration->mutex);
            if (registration->removed)
                continue;
            ++registration->calls;
            registration->caller = std::this_thread::get_id();
        }
        registration->handler(notification);
        std::lock_guard<std::mutex> hold(registration->mutex);
        // The last call to finish wakes the removals waiting for this registration.
        if (--registration->calls == 0)
            registration->idle.wakeAll();
    }
}

void NSNotificationCenter::postNotificationName(NSString* name, id object, NSDictionary* userInfo)
{
    postNotification(NSNotification::notificationWithName(name, object, userInfo));
}
