// The session bus behind the distributed notification center: one connection sends, another listens on its own
// thread, so that a blocked read never holds up a post.
#include "DistributedBus.h"

#include "PropertyList.h"
#include "String.h"

#include <Machine/Environment.h>
#include <dbus/dbus.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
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
// A marker this process sends its own listener: the bus hands a connection its messages in the order it routed
// them, so the marker's arrival says that everything routed before it arrived too.
constexpr char kSettleMember[] = "Settle";
// How long a round trip through the bus may take before it counts as gone.
constexpr int kBusAnswerMillis = 10000;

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

// The listening connection and the markers its reader has seen.
struct Listener {
    std::mutex mutex;
    std::condition_variable settled;
    DBusConnection* connection = nullptr;
    std::string uniqueName;
    uint64_t sent = 0, seen = 0;  // the last marker sent, and the last one the reader took
};

Listener& listener()
{
    static Listener* instance = new Listener;  // lives as long as the process, as its reader does
    return *instance;
}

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

// A marker of this process's own (settle()): the reader has taken everything routed before it.
bool takeMarker(DBusMessage* message, const std::string& ownSender)
{
    const char* from = dbus_message_get_sender(message);
    dbus_uint64_t marker = 0;
    if (!dbus_message_is_signal(message, kInterface, kSettleMember) || !from || ownSender != from ||
        !dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT64, &marker, DBUS_TYPE_INVALID))
        return false;
    Listener& state = listener();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.seen = std::max<uint64_t>(state.seen, marker);
    state.settled.notify_all();
    return true;
}

void readMessages(DBusConnection* connection, DistributedBus::Receiver receiver)
{
    const std::string ownSender = sender().uniqueName;
    while (dbus_connection_read_write(connection, -1)) {
        while (DBusMessage* message = dbus_connection_pop_message(connection)) {
            if (!takeMarker(message, ownSender))
                receive(message, receiver, ownSender);
            dbus_message_unref(message);
        }
    }
}

// One round trip to the bus on `connection`: the bus takes a connection's messages in order, so whatever it sent
// before has been routed when the answer comes.
bool roundTrip(DBusConnection* connection)
{
    DBusMessage* call = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "GetId");
    if (!call)
        return false;
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, kBusAnswerMillis, nullptr);
    dbus_message_unref(call);
    if (reply)
        dbus_message_unref(reply);
    return reply != nullptr;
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
        {
            std::lock_guard<std::mutex> lock(listener().mutex);
            listener().connection = connection;
            listener().uniqueName = dbus_bus_get_unique_name(connection);
        }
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
        roundTrip(bus.connection);
    }
    dbus_message_unref(message);
}

bool DistributedBus::settle()
{
    Listener& state = listener();
    Sender& bus = sender();
    std::unique_lock<std::mutex> lock(state.mutex);
    if (!state.connection || !bus.connection)
        return false;
    const dbus_uint64_t marker = ++state.sent;
    const std::string destination = state.uniqueName;
    lock.unlock();
    DBusMessage* message = dbus_message_new_signal(kPath, kInterface, kSettleMember);
    if (!message)
        return false;
    // To our own listener alone.
    bool sent = dbus_message_set_destination(message, destination.c_str()) &&
                dbus_message_append_args(message, DBUS_TYPE_UINT64, &marker, DBUS_TYPE_INVALID);
    if (sent) {
        std::lock_guard<std::mutex> busLock(bus.mutex);
        sent = dbus_connection_send(bus.connection, message, nullptr);
        dbus_connection_flush(bus.connection);
    }
    dbus_message_unref(message);
    lock.lock();
    return sent && state.settled.wait_for(lock, std::chrono::milliseconds(kBusAnswerMillis),
                                          [&] { return state.seen >= marker; });
}

}  // namespace CF
