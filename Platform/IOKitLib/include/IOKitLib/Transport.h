// The one seam between a program's IOKit calls and the kernel host: every call carries only names of kernel
// objects, scalars and bytes, so that it can run in the program (embedded) or travel over a socket (remote).
#pragma once

#include <IOKitLib/MachineRequest.h>
#include <IOKitLib/PropertyValue.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace IOKitLib {

// A kernel object (registry entry, user-client connection, notification) as this transport names it; 0 is none.
// Registry entries keep one name for their whole life, so the same entry always comes back under the same name.
// Every name that a call hands out carries one reference, which the receiver drops with releaseObject.
using KernelObject = uint64_t;
// A task of the kernel host: the calling program, or (embedded) a task a test made.
using TaskName = uint64_t;

// Structures up to this size travel in the call; larger ones stay in the calling task and the kernel reaches
// them through its task-memory seam, by address.
constexpr uint64_t kInlineStructureLimit = 4096;

struct MethodCall {
    uint32_t selector = 0;
    std::vector<uint64_t> scalarInput;
    std::vector<uint8_t> structureInput;  // inline
    uint64_t structureInputAddress = 0;   // out of line: a range of the connection's task
    uint64_t structureInputAddressSize = 0;
    uint32_t scalarOutputCapacity = 0;
    uint64_t structureOutputCapacity = 0;
    uint64_t structureOutputAddress = 0;  // out of line: the caller's buffer of that capacity; 0: inline
};

struct MethodReply {
    std::vector<uint64_t> scalarOutput;    // as many as the method gave back
    std::vector<uint8_t> structureOutput;  // inline: as many bytes as the method gave back
    uint64_t structureOutputSize = 0;      // bytes given back, inline or out of line
};

// What identifies a registry entry to a browser.
struct EntryIdentity {
    std::string className;
    std::string name;
    uint64_t entryID = 0;
};

// A notification's event, for the sink named when it was added.
struct Event {
    enum class Kind : uint8_t { Service, Interest };
    Kind kind = Kind::Service;
    uint64_t sink = 0;
    KernelObject service = 0;  // Service: the matched, published or terminated service, with one reference
    uint32_t messageType = 0;  // Interest
    // Interest: the argument's bytes when the sender gave its size, else the argument itself as a value.
    std::vector<uint8_t> argumentBytes;
    uint64_t argumentValue = 0;
};

class Transport {
public:
    virtual ~Transport() = default;

    // Events of notifications go here, on any thread; set before the first notification is added.
    using EventHandler = std::function<void(Event)>;
    virtual void setEventHandler(EventHandler handler) = 0;

    // The calling program's own task.
    virtual TaskName selfTask() = 0;
    virtual void releaseObject(KernelObject object) = 0;

    // The registry. waitQuiet returns once no matching, termination or power change is pending.
    virtual int32_t waitQuiet() = 0;
    virtual int32_t matchingServices(const PropertyValue& matching, std::vector<KernelObject>& services) = 0;
    virtual int32_t registryRoot(KernelObject& root) = 0;
    virtual int32_t childEntries(KernelObject entry, std::vector<KernelObject>& children) = 0;
    virtual int32_t entryIdentity(KernelObject entry, EntryIdentity& identity) = 0;
    // Whether the entry's class is `className` or derives from it.
    virtual int32_t entryConformsTo(KernelObject entry, const std::string& className, bool& conforms) = 0;
    virtual int32_t entryProperties(KernelObject entry, PropertyValue& properties) = 0;
    // kIOReturnNotFound when the entry has no such property.
    virtual int32_t entryProperty(KernelObject entry, const std::string& key, PropertyValue& value) = 0;

    // User clients. Closing ends the connection (clientClose); the name still needs releasing.
    virtual int32_t openConnection(KernelObject service, TaskName task, uint32_t type, KernelObject& connection) = 0;
    virtual int32_t closeConnection(KernelObject connection) = 0;
    virtual int32_t callMethod(KernelObject connection, const MethodCall& call, MethodReply& reply) = 0;
    // Maps the client memory of `type` into `task`; the address is the task's.
    virtual int32_t mapMemory(KernelObject connection, uint32_t type, TaskName task, uint32_t options,
                              uint64_t& address, uint64_t& size) = 0;
    virtual int32_t unmapMemory(KernelObject connection, uint32_t type, TaskName task, uint64_t address) = 0;

    // Notifications; releasing the returned name ends one. Matching notifications of the publish and match types
    // report the services already there as events before the call returns.
    virtual int32_t addMatchingNotification(const std::string& type, const PropertyValue& matching, uint64_t sink,
                                            KernelObject& notification) = 0;
    virtual int32_t addInterestNotification(KernelObject service, const std::string& type, uint64_t sink,
                                            KernelObject& notification) = 0;

    // Carries out a request on the machine; `result` is the request's answer (a new device's number).
    // kIOReturnNotPrivileged when the daemon takes no such requests from this program's user.
    virtual int32_t controlMachine(const MachineRequest& request, int32_t& result) = 0;
};

}  // namespace IOKitLib
