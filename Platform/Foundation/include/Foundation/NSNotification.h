// Notifications within the process (NSNotificationCenter) and to every program of the user
// (NSDistributedNotificationCenter, over CoreFoundation's distributed center).
#pragma once

#include <Foundation/NSObject.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class NSDictionary;

class NSNotification : public NSObject {
public:
    NSNotification(NSString* name, id object, NSDictionary* userInfo);
    ~NSNotification() override;
    static NSNotification* notificationWithName(NSString* name, id object, NSDictionary* userInfo = nullptr);
    NSString* name() const { return m_name; }
    id object() const { return m_object; }
    NSDictionary* userInfo() const { return m_userInfo; }

private:
    NSString* m_name;
    id m_object;
    NSDictionary* m_userInfo;
};

using NSNotificationHandler = std::function<void(NSNotification* notification)>;

class NSNotificationCenter : public NSObject {
public:
    static NSNotificationCenter* defaultCenter();
    ~NSNotificationCenter() override;

    // Calls `handler` for every notification of the name (nil: any) from the object (nil: any), on the posting
    // thread. The observer is not retained: it removes itself before it goes; a removal waits for the
    // observer's calls running on other threads.
    virtual void addObserver(id observer, NSNotificationHandler handler, NSString* name, id object);
    virtual void removeObserver(id observer);
    virtual void removeObserver(id observer, NSString* name, id object);
    void postNotification(NSNotification* notification);
    void postNotificationName(NSString* name, id object, NSDictionary* userInfo = nullptr);

protected:
    struct Registration;
    std::vector<std::shared_ptr<Registration>> matching(NSString* name, id object);

private:
    void removeMatching(id observer, NSString* name, id object, bool anyName);
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Registration>> m_registrations;
};

typedef NSUInteger NSDistributedNotificationOptions;
enum : NSUInteger { NSDistributedNotificationDeliverImmediately = 1, NSDistributedNotificationPostToAllSessions = 2 };

// Names and objects are strings and user info a property list, since they travel between programs. Observers
// are called as CoreFoundation's distributed center delivers (see CFNotificationCenter.h).
class NSDistributedNotificationCenter : public NSNotificationCenter {
public:
    static NSDistributedNotificationCenter* defaultCenter();
    ~NSDistributedNotificationCenter() override;

    void addObserver(id observer, NSNotificationHandler handler, NSString* name, id object) override;
    void removeObserver(id observer) override;
    void removeObserver(id observer, NSString* name, id object) override;
    void postNotificationName(NSString* name, NSString* object, NSDictionary* userInfo, bool deliverImmediately);
    void postNotificationName(NSString* name, NSString* object, NSDictionary* userInfo,
                              NSDistributedNotificationOptions options);

    struct Forward;  // one registration with CoreFoundation's center

private:
    std::mutex m_forwardsMutex;
    std::vector<Forward*> m_forwards;
};
