// The distributed notification center: named notifications with a string object, posted to every observer of the
// user's processes.
#pragma once

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDictionary.h>

CF_EXTERN_C_BEGIN

typedef struct CFNotificationCenterObject* CFNotificationCenterRef;
typedef CFStringRef CFNotificationName;
typedef void (*CFNotificationCallback)(CFNotificationCenterRef center, void* observer, CFNotificationName name,
                                       const void* object, CFDictionaryRef userInfo);

typedef CFIndex CFNotificationSuspensionBehavior;
enum {
    CFNotificationSuspensionBehaviorDrop = 1,
    CFNotificationSuspensionBehaviorCoalesce = 2,
    CFNotificationSuspensionBehaviorHold = 3,
    CFNotificationSuspensionBehaviorDeliverImmediately = 4,
};
enum {
    kCFNotificationDeliverImmediately = 1,
    kCFNotificationPostToAllSessions = 2,
};

CFTypeID CFNotificationCenterGetTypeID(void);

// A post reaches every matching observer of this process and, over the D-Bus session bus, of the user's other
// processes (only this process's without a session bus). Each observer is called on the run loop of the thread
// that added it (in the loop's common modes), once per post, whatever the suspension behaviour; a post of this
// process reaches its own observers once. The object is a string (or NULL) and the user info a property-list
// dictionary (or NULL), which observers get a copy of.
CFNotificationCenterRef CFNotificationCenterGetDistributedCenter(void);

// A NULL name or object observes every name or object. The suspension behaviour is accepted and unused. The
// calling thread's run loop delivers: a thread that never runs it never hears the notification.
void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void* observer,
                                     CFNotificationCallback callBack, CFStringRef name, const void* object,
                                     CFNotificationSuspensionBehavior suspensionBehavior);
// Removes the observer's registrations that match (NULL matches all). When it returns, no callback of those
// registrations runs or will run, on any other thread.
void CFNotificationCenterRemoveObserver(CFNotificationCenterRef center, const void* observer, CFStringRef name,
                                        const void* object);
void CFNotificationCenterRemoveEveryObserver(CFNotificationCenterRef center, const void* observer);

void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFStringRef name, const void* object,
                                          CFDictionaryRef userInfo, Boolean deliverImmediately);
void CFNotificationCenterPostNotificationWithOptions(CFNotificationCenterRef center, CFStringRef name,
                                                     const void* object, CFDictionaryRef userInfo,
                                                     CFOptionFlags options);

CF_EXTERN_C_END
