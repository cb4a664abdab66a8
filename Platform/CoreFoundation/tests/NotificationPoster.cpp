// Posts one distributed notification and ends: notification_poster NAME OBJECT|- [KEY VALUE] (the user info
// then holds the one string).
#include <CoreFoundation/CoreFoundation.h>

#include <cstring>
#include <initializer_list>

// Turns the arguments into CF strings, posts them through the distributed center with immediate
// delivery asked for, then releases what it made. An argument count other than 3 or 5 ends with
// status 2 before anything is created. An object of "-" becomes null, and without a pair the user
// info stays null.
int main(int argc, char** argv)
{
    if (argc != 3 && argc != 5)
        return 2;
    CFStringRef name = CFStringCreateWithCString(nullptr, argv[1], kCFStringEncodingUTF8);
    CFStringRef object =
        std::strcmp(argv[2], "-") ? CFStringCreateWithCString(nullptr, argv[2], kCFStringEncodingUTF8) : nullptr;
    CFDictionaryRef info = nullptr;
    if (argc == 5) {
        const void* keys[] = {CFStringCreateWithCString(nullptr, argv[3], kCFStringEncodingUTF8)};
        const void* values[] = {CFStringCreateWithCString(nullptr, argv[4], kCFStringEncodingUTF8)};
        info = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                  &kCFTypeDictionaryValueCallBacks);
        // The dictionary retained both strings through its type callbacks, so these references can
        // go.
        CFRelease(keys[0]);
        CFRelease(values[0]);
    }
    CFNotificationCenterPostNotification(CFNotificationCenterGetDistributedCenter(), name, object, info, true);
    for (CFTypeRef made : {CFTypeRef(name), CFTypeRef(object), CFTypeRef(info)}) {
        if (made)
            CFRelease(made);
    }
    return 0;
}
