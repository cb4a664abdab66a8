// The session bus behind the distributed notification center: notifications to and from the user's other
// processes.
#pragma once

#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>

namespace CF {

// One signal per notification ("com.velnor.hl40.DistributedNotifications.Post" on the path
// "/com/velnor/hl40/DistributedNotifications": name, whether an object came, the object, and the user info as an
// XML property list or nothing). The session bus admits only the user's own processes.
class DistributedBus {
public:
    // Called on the bus's reader thread for a notification that another process posted.
    using Receiver = void (*)(CFStringRef name, CFStringRef object, CFDictionaryRef userInfo);

    // Starts listening once (a private connection and its reader thread); false without a session bus
    // (DBUS_SESSION_BUS_ADDRESS unset or unreachable), when notifications stay in this process.
    static bool listen(Receiver receiver);
    // Sends to the other processes, and returns once the bus has routed it to them; notifications stay in this
    // process without a session bus.
    static void send(CFStringRef name, CFStringRef object, CFDictionaryRef userInfo);
    // Returns once every notification the bus routed to this process before the call was handed to the receiver;
    // false without a listening connection or when the bus did not answer.
    static bool settle();
};

}  // namespace CF
