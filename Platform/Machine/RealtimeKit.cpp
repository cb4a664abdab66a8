// Calls to rtkit-daemon over a private connection to the system bus.
#include "RealtimeKit.h"

#include <dbus/dbus.h>

#include <mutex>

namespace Machine::RealtimeKit {

namespace {

constexpr char kService[] = "org.freedesktop.RealtimeKit1";
constexpr char kPath[] = "/org/freedesktop/RealtimeKit1";
// A daemon that does not answer within this is taken as absent (the bus may try to start one that never comes).
constexpr int kCallTimeoutMs = 2000;

std::mutex s_lock;  // one call at a time on the one connection
// Opened by the first call that needs it and then kept; after a failed attempt it stays null, so
// the next call tries again.
DBusConnection* s_bus = nullptr;

// The caller must hold s_lock, which guards both the opening and the use of s_bus.
DBusConnection* busLocked()
{
    if (!s_bus) {
        dbus_threads_init_default();
        DBusError error = DBUS_ERROR_INIT;
        s_bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
        dbus_error_free(&error);
        // By default libdbus ends the process when a bus connection drops; here that must only
        // make calls fail.
        if (s_bus)
            dbus_connection_set_exit_on_disconnect(s_bus, false);
    }
    return s_bus;
}

// Sends `call` (taken) and returns the reply, or null.
DBusMessage* send(DBusMessage* call)
{
    std::lock_guard<std::mutex> guard(s_lock);
    DBusConnection* bus = busLocked();
    DBusMessage* reply = nullptr;
    if (bus && call) {
        // The error is freed unread: a timeout, a lost bus and an error reply from the daemon all
        // come back as null.
        DBusError error = DBUS_ERROR_INIT;
        reply = dbus_connection_send_with_reply_and_block(bus, call, kCallTimeoutMs, &error);
        dbus_error_free(&error);
    }
    // Released even when there was no bus, since this function owns the message whatever happens.
    if (call)
        dbus_message_unref(call);
    return reply;
}

std::optional<long long> property(const char* name)
{
    DBusMessage* call = dbus_message_new_method_call(kService, kPath, "org.freedesktop.DBus.Properties", "Get");
    // The append call takes the address of each argument, for a string the address of its pointer,
    // so the constant array needs a pointer variable.
    const char* interface = kService;
    if (call)
        dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    DBusMessage* reply = send(call);
    if (!reply)
        return std::nullopt;
    std::optional<long long> value;
    DBusMessageIter args, variant;
    // Get wraps its result in a variant, which has to be opened first. Both integer widths are
    // widened to long long; any other type leaves the value empty.
    if (dbus_message_iter_init(reply, &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&args, &variant);
        if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_INT32) {
            dbus_int32_t number = 0;
            dbus_message_iter_get_basic(&variant, &number);
            value = number;
        } else if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_INT64) {
            dbus_int64_t number = 0;
            dbus_message_iter_get_basic(&variant, &number);
            value = number;
        }
    }
    dbus_message_unref(reply);
    return value;
}

// Type must match the size of Value, because libdbus reads the argument through a bare pointer: a
// 32-bit code needs a 32-bit value.
template <int Type, class Value>
bool ask(const char* method, pid_t tid, Value value)
{
    DBusMessage* call = dbus_message_new_method_call(kService, kPath, kService, method);
    dbus_uint64_t thread = dbus_uint64_t(tid);
    if (call)
        dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, Type, &value, DBUS_TYPE_INVALID);
    DBusMessage* reply = send(call);
    // The reply's content is not read; its arrival is the success.
    if (!reply)
        return false;
    dbus_message_unref(reply);
    return true;
}

}  // namespace

std::optional<Limits> limits()
{
    std::optional<long long> priority = property("MaxRealtimePriority");
    std::optional<long long> nice = property("MinNiceLevel");
    std::optional<long long> limit = property("RTTimeUSecMax");
    // One missing value makes the whole daemon count as absent. Each property is a call of its
    // own, so a silent daemon can cost three timeouts, about 6 seconds.
    if (!priority || !nice || !limit)
        return std::nullopt;
    return Limits{int(*priority), int(*nice), *limit};
}

bool makeRealtime(pid_t tid, int priority)
{
    return ask<DBUS_TYPE_UINT32>("MakeThreadRealtime", tid, dbus_uint32_t(priority));
}

bool makeHighPriority(pid_t tid, int nice)
{
    return ask<DBUS_TYPE_INT32>("MakeThreadHighPriority", tid, dbus_int32_t(nice));
}

}  // namespace Machine::RealtimeKit
