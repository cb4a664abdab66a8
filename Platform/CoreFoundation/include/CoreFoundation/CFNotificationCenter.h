// The distributed notification center: named notifications with a string object, posted to every observer.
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

// For now the distributed center reaches the observers of this process only. A post calls every matching
// observer on the posting thread before it returns (as if all asked for immediate delivery); the object is a
// string (or NULL) and the user info a property-list dictionary (or NULL), which observers get a copy of.
CFNotificationCenterRef CFNotificationCenterGetDistributedCenter(void);

// A NULL name or object observes every name or object. The suspension behaviour is accepted and unused.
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
