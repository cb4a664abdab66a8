// The session bus behind the distributed notification center: one connection sends, another listens on its own
// thread, so that a blocked read never holds up a post.
#include "DistributedBus.h"

#include "PropertyList.h"
#include "String.h"

#include <Machine/Environment.h>
#include <dbus/dbus.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>

namespace CF {
namespace {

constexpr char kPath[] = "/com/velnor/hl40/DistributedNotifications";
constexpr char kInterface[] = "com.velnor.hl40.DistributedNotifications";
constexpr char kMember[] = "Post";
constexpr char kMatch[] =
    "type='signal',path='/com/velnor/hl40/DistributedNotifications',"
    "interface='com.velnor.hl40.DistributedNotifications',member='Post'";

// A private connection to the session bus, or nullptr (reported once) without one. Never autolaunches a bus.
DBusConnection* connect()
{
    const char* address = Machine::userEnvironment("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address)
        return nullptr;
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!connection) {
        std::fprintf(stderr, "CoreFoundation: no session bus (%s): distributed notifications stay in this process\n",
                     error.message);
        dbus_error_free(&error);
        return nullptr;
    }
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    return connection;
}

struct Sender {
    std::mutex mutex;
    DBusConnection* connection = nullptr;
    std::string uniqueName;  // the listener ignores what this connection sent: observers here had it already
};

Sender& sender()
{
    static Sender* instance = [] {
        auto* made = new Sender;  // lives as long as the process, as its connection does
        made->connection = connect();
        if (made->connection)
            made->uniqueName = dbus_bus_get_unique_name(made->connection);
        return made;
    }();
    return *instance;
}

CFDictionaryRef readUserInfo(const unsigned char* bytes, int length)
{
    if (length <= 0)
        return nullptr;
    std::string error;
    CFPropertyListRef list =
        readXml(std::string_view(reinterpret_cast<const char*>(bytes), size_t(length)), kCFPropertyListImmutable, error);
    if (list && CFGetTypeID(list) != CFDictionaryGetTypeID()) {
        CFRelease(list);
        return nullptr;
    }
    return static_cast<CFDictionaryRef>(list);
}

// Hands one signal to the receiver; anything not of the expected shape is dropped.
void receive(DBusMessage* message, DistributedBus::Receiver receiver, const std::string& ownSender)
{
    const char* from = dbus_message_get_sender(message);
    if (!dbus_message_is_signal(message, kInterface, kMember) || (from && ownSender == from))
        return;
    const char* name = nullptr;
    dbus_bool_t hasObject = FALSE;
    const char* object = nullptr;
    const unsigned char* info = nullptr;
    int infoLength = 0;
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_BOOLEAN, &hasObject,
                               DBUS_TYPE_STRING, &object, DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE, &info, &infoLength,
                               DBUS_TYPE_INVALID))
        return;
    CFStringRef nameString = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
    CFStringRef objectString = hasObject ? CFStringCreateWithCString(nullptr, object, kCFStringEncodingUTF8) : nullptr;
    CFDictionaryRef userInfo = readUserInfo(info, infoLength);
    if (nameString && (!hasObject || objectString) && (userInfo || infoLength == 0))
        receiver(nameString, objectString, userInfo);
    for (CFTypeRef made : {CFTypeRef(nameString), CFTypeRef(objectString), CFTypeRef(userInfo)}) {
        if (made)
            CFRelease(made);
    }
}

void readMessages(DBusConnection* connection, DistributedBus::Receiver receiver)
{
    const std::string ownSender = sender().uniqueName;
    while (dbus_connection_read_write(connection, -1)) {
        while (DBusMessage* message = dbus_connection_pop_message(connection)) {
            receive(message, receiver, ownSender);
            dbus_message_unref(message);
        }
    }
}

}  // namespace

bool DistributedBus::listen(Receiver receiver)
{
    static const bool listening = [receiver] {
        DBusConnection* connection = connect();
        if (!connection)
            return false;
        DBusError error;
        dbus_error_init(&error);
        dbus_bus_add_match(connection, kMatch, &error);  // waits for the bus: a post after this reaches us
        if (dbus_error_is_set(&error)) {
            std::fprintf(stderr, "CoreFoundation: the session bus refused to listen: %s\n", error.message);
            dbus_error_free(&error);
            return false;
        }
        sender();  // its name must be known before the first message is read
        // The reader lives as long as the process, as the center does.
        std::thread(readMessages, connection, receiver).detach();
        return true;
    }();
    return listening;
}

void DistributedBus::send(CFStringRef name, CFStringRef object, CFDictionaryRef userInfo)
{
    Sender& bus = sender();
    if (!bus.connection)
        return;
    std::string nameText(asString(name, "CFNotificationCenterPostNotification")->view());
    std::string objectText = object ? std::string(asString(object, "CFNotificationCenterPostNotification")->view())
                                    : std::string();
    std::string info = userInfo ? writeXml(userInfo) : std::string();
    const char* namePointer = nameText.c_str();
    const char* objectPointer = objectText.c_str();
    dbus_bool_t hasObject = object != nullptr;
    const auto* infoPointer = reinterpret_cast<const unsigned char*>(info.data());
    int infoLength = int(info.size());
    DBusMessage* message = dbus_message_new_signal(kPath, kInterface, kMember);
    if (!message)
        return;
    if (dbus_message_append_args(message, DBUS_TYPE_STRING, &namePointer, DBUS_TYPE_BOOLEAN, &hasObject,
                                 DBUS_TYPE_STRING, &objectPointer, DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE, &infoPointer,
                                 infoLength, DBUS_TYPE_INVALID)) {
        std::lock_guard<std::mutex> lock(bus.mutex);
        dbus_connection_send(bus.connection, message, nullptr);
        dbus_connection_flush(bus.connection);
    }
    dbus_message_unref(message);
}

}  // namespace CF
