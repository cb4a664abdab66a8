// The embedded transport: calls go straight to the kernel host in this program.
#include "EmbeddedTransport.h"

#include "BoxRequest.h"
#include "KernelExtensions.h"
#include "OSConversion.h"

#include <IOKit/IOCatalogue.h>
#include <IOKit/IOKernel.h>
#include <IOKit/IOUserClient.h>
#include <Kernel/UserClients.h>
#include <KernelHost/Machine.h>
#include <Machine/Clock.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace KernelHostTransport {

namespace {

// A registry call counts its thread as a machine thread while it is inside the kernel.
using InKernel = Machine::Clock::ThreadScope;

// Events carry at most this many bytes of a message's argument; a larger one goes as its address.
constexpr vm_size_t kMaxArgumentBytes = 4096;

// Finds the kernel's own symbol by comparing text, because the kernel call takes a symbol and not
// a string. The result is borrowed, so callers do not release it. Text that names none of the five
// types gives null, which addMatchingNotification turns into kIOReturnBadArgument.
const OSSymbol* notificationSymbol(const std::string& type)
{
    for (const OSSymbol* known : {gIOPublishNotification, gIOFirstPublishNotification, gIOMatchedNotification,
                                  gIOFirstMatchNotification, gIOTerminatedNotification})
        if (known && known->isEqualTo(type.c_str()))
            return known;
    return nullptr;
}

}  // namespace

namespace {

// Shared by every transport in the process: set by the constructor whose boot succeeded, and taken
// back by shutdownHost on any of them.
std::atomic<bool> g_hostBootedHere{false};

}  // namespace

// Makes a transport for this process, booting a machine first if no kernel is running yet. A
// failed boot is only printed: the object is still made, with its own task entered, and calls such
// as waitQuiet then answer kIOReturnNotReady for as long as the kernel is not booted.
EmbeddedTransport::EmbeddedTransport()
{
    if (!IOKernel::isBooted()) {
        std::string error;
        // A program linked to the drivers (or a test to its own) runs those; any other gets the package's.
        if (IOPersonalityRegistrar::count() == 0 && !loadKernelExtensions(error))
            std::fprintf(stderr, "IOKit: the kernel extensions did not load: %s\n", error.c_str());
        // Tried even when the extensions did not load, so a machine can come up without them.
        if (KernelHost::Machine::programMachine(error))
            g_hostBootedHere = true;
        else
            std::fprintf(stderr, "IOKit: the embedded machine did not boot: %s\n", error.c_str());
    }
    task_t self = task::embedded();
    // Each entry of m_tasks owns one reference, which the destructor or releaseTask drops. This
    // task is shared with the rest of the process, so the map takes a reference of its own.
    self->retain();
    m_tasks.emplace(kSelfTask, self);
}

// Puts the caller's task under kSelfTask. Nothing is booted here and g_hostBootedHere is left
// alone, so the kernel's lifetime stays the caller's business.
EmbeddedTransport::EmbeddedTransport(task_t self)
{
    self->retain();
    m_tasks.emplace(kSelfTask, self);
}

// Takes no lock, so no other call may still be running on this transport.
EmbeddedTransport::~EmbeddedTransport()
{
    for (auto& [name, task] : m_tasks)
        task->release();
}

void EmbeddedTransport::shutdownHost()
{
    // The exchange lets only one caller through for each boot: a second or simultaneous call finds
    // false and does nothing. A machine that was booted elsewhere is left running.
    if (g_hostBootedHere.exchange(false))
        KernelHost::Machine::shutdownProgramMachine();
}

void EmbeddedTransport::setEventHandler(EventHandler handler)
{
    // Waits for a handler that is running in deliver. The mutex is not recursive, so a handler
    // must not call this itself.
    std::lock_guard<std::mutex> guard(m_eventLock);
    m_handler = std::move(handler);
}

int32_t EmbeddedTransport::controlMachine(const MachineRequest& request, int32_t& result)
{
    InKernel scope;
    KernelHost::Machine* machine = KernelHost::Machine::current();
    if (!machine)
        return kIOReturnNotReady;
    // The status returned says only whether carryOut took the request; `result` is filled by
    // carryOut, and is untouched when there is no machine.
    return KernelHost::carryOut(*machine, request, result) ? kIOReturnSuccess : kIOReturnBadArgument;
}

int32_t EmbeddedTransport::waitQuiet()
{
    InKernel scope;
    if (!IOKernel::isBooted())
        return kIOReturnNotReady;
    IOKernel::waitQuiet();
    return kIOReturnSuccess;
}

// Appends a name for each service found and does not clear `services` first. Finding nothing is
// still a success.
int32_t EmbeddedTransport::matchingServices(const PropertyValue& matching, std::vector<KernelObject>& services)
{
    InKernel scope;
    OSDictionary* table = OSDynamicCast(OSDictionary, createOSValue(matching));
    if (!table)
        return kIOReturnBadArgument;
    // The search does not take over the table, so it is released straight after, before the result
    // is tested.
    OSIterator* found = IOService::getMatchingServices(table);
    table->release();
    if (!found)
        return kIOReturnNoMemory;
    // The iterator only lends its objects, so each gets its name in m_objects before the iterator
    // is released.
    while (IOService* service = OSDynamicCast(IOService, found->getNextObject()))
        services.push_back(m_objects.addEntry(service));
    found->release();
    return kIOReturnSuccess;
}

int32_t EmbeddedTransport::registryRoot(KernelObject& root)
{
    InKernel scope;
    IORegistryEntry* entry = IORegistryEntry::getRegistryRoot();
    if (!entry)
        return kIOReturnNotReady;
    root = m_objects.addEntry(entry);
    return kIOReturnSuccess;
}

// Common path of the calls that read one registry entry. The reference from copy keeps the entry
// alive until `use` returns, even if its name is released on another thread meanwhile. A name that
// gives no registry entry ends in kIOReturnBadArgument without running `use`.
template <class Use>
int32_t EmbeddedTransport::withEntry(KernelObject name, Use use)
{
    InKernel scope;
    IORegistryEntry* entry = m_objects.copy<IORegistryEntry>(name);
    if (!entry)
        return kIOReturnBadArgument;
    int32_t result = use(entry);
    entry->release();
    return result;
}

int32_t EmbeddedTransport::childEntries(KernelObject name, std::vector<KernelObject>& children)
{
    return withEntry(name, [&](IORegistryEntry* entry) {
        // The array is a copy owned here, so children attached or detached during the loop do not
        // disturb it.
        OSArray* links = entry->copyChildren();
        for (unsigned int i = 0; i < links->getCount(); ++i)
            if (IORegistryEntry* child = OSDynamicCast(IORegistryEntry, links->getObject(i)))
                children.push_back(m_objects.addEntry(child));
        links->release();
        return kIOReturnSuccess;
    });
}

int32_t EmbeddedTransport::entryIdentity(KernelObject name, EntryIdentity& identity)
{
    return withEntry(name, [&](IORegistryEntry* entry) {
        // The metaclass is that of the object's run-time class, so a driver's own class is
        // reported rather than IORegistryEntry.
        identity.className = entry->getMetaClass()->getClassName();
        identity.name = entry->getName();
        identity.entryID = entry->getRegistryEntryID();
        return kIOReturnSuccess;
    });
}

int32_t EmbeddedTransport::entryConformsTo(KernelObject name, const std::string& className, bool& conforms)
{
    return withEntry(name, [&](IORegistryEntry* entry) {
        const OSMetaClass* meta = OSMetaClass::getMetaClassWithName(className.c_str());
        // A class name the kernel does not know gives false with success; an error is kept for an
        // entry that cannot be found.
        conforms = meta && entry->getMetaClass()->inheritsFrom(meta);
        return kIOReturnSuccess;
    });
}

int32_t EmbeddedTransport::entryProperties(KernelObject name, PropertyValue& properties)
{
    return withEntry(name, [&](IORegistryEntry* entry) {
        OSDictionary* all = entry->dictionaryWithProperties();
        if (!all)
            return kIOReturnNoMemory;
        // A table that cannot be converted becomes an empty dictionary, still with success.
        properties = propertyValueFromOS(all).value_or(PropertyValue::dictionary());
        all->release();
        return kIOReturnSuccess;
    });
}

int32_t EmbeddedTransport::entryProperty(KernelObject name, const std::string& key, PropertyValue& value)
{
    return withEntry(name, [&](IORegistryEntry* entry) {
        OSObject* property = entry->copyProperty(key.c_str());
        std::optional<PropertyValue> converted = propertyValueFromOS(property);
        // Dropped before the test so that both ways out leave nothing held. Without a converted
        // value the answer is kIOReturnNotFound and `value` stays as it was.
        OSSafeRelease(property);
        if (!converted)
            return kIOReturnNotFound;
        value = std::move(*converted);
        return kIOReturnSuccess;
    });
}

// Opens a user client on the service on behalf of the named task. If either name is unknown the
// kernel is not called, and whichever reference was obtained is still released below.
int32_t EmbeddedTransport::openConnection(KernelObject serviceName, TaskName taskName, uint32_t type,
                                          KernelObject& connection)
{
    IOService* service = m_objects.copy<IOService>(serviceName);
    task_t task = copyTask(taskName);
    IOReturn result = kIOReturnBadArgument;
    IOUserClient* client = nullptr;
    if (service && task)
        result = Kernel::openUserClient(task, service, type, &client);
    // The client is not released here because m_objects takes it over. On failure `connection` is
    // not written.
    if (result == kIOReturnSuccess)
        connection = m_objects.adoptConnection(client);
    if (task)
        task->release();
    OSSafeRelease(service);
    return result;
}

// Closes the client but leaves its name in m_objects.
int32_t EmbeddedTransport::closeConnection(KernelObject name)
{
    IOUserClient* connection = m_objects.copy<IOUserClient>(name);
    if (!connection)
        return kIOReturnBadArgument;
    IOReturn result = Kernel::closeUserClient(connection);
    connection->release();
    return result;
}

// Sizes go in as capacities and come back as what the method reports. The reply is filled in
// whatever the method returns, so a failed call can still carry output.
int32_t EmbeddedTransport::callMethod(KernelObject name, const MethodCall& call, MethodReply& reply)
{
    IOUserClient* connection = m_objects.copy<IOUserClient>(name);
    if (!connection)
        return kIOReturnBadArgument;
    // Inline structures are bytes of this process, which every embedded task shares, so the kernel reaches
    // them by address as it reaches any structure of the task.
    Kernel::MethodCall kernelCall;
    kernelCall.selector = call.selector;
    kernelCall.scalarInput = call.scalarInput.data();
    kernelCall.scalarInputCount = uint32_t(call.scalarInput.size());
    // A nonzero address selects the caller's own memory together with its separate size; zero
    // selects the inline bytes.
    kernelCall.structureInput = call.structureInputAddress ? call.structureInputAddress
                                                           : reinterpret_cast<uintptr_t>(call.structureInput.data());
    kernelCall.structureInputSize =
        call.structureInputAddress ? call.structureInputAddressSize : call.structureInput.size();
    // Starts as zeros, so a slot the method leaves unwritten but counts reads as 0.
    std::vector<uint64_t> scalars(call.scalarOutputCapacity);
    kernelCall.scalarOutput = scalars.data();
    kernelCall.scalarOutputCount = call.scalarOutputCapacity;
    // Must come before data() is taken below, since resizing can move the buffer.
    if (!call.structureOutputAddress)
        reply.structureOutput.resize(call.structureOutputCapacity);
    kernelCall.structureOutput = call.structureOutputAddress
                                     ? call.structureOutputAddress
                                     : reinterpret_cast<uintptr_t>(reply.structureOutput.data());
    kernelCall.structureOutputSize = call.structureOutputCapacity;

    IOReturn result = Kernel::callMethod(connection, kernelCall);
    connection->release();

    // Never more than was asked for: with a capacity of 4, a reported 2 leaves two scalars and a
    // reported 9 leaves four.
    scalars.resize(std::min(kernelCall.scalarOutputCount, call.scalarOutputCapacity));
    reply.scalarOutput = std::move(scalars);
    // With a capacity of 64 and 16 bytes reported, this is 16 and the inline buffer is cut to
    // match. For output by address only the size is returned.
    reply.structureOutputSize = std::min<uint64_t>(kernelCall.structureOutputSize, call.structureOutputCapacity);
    if (!call.structureOutputAddress)
        reply.structureOutput.resize(reply.structureOutputSize);
    return result;
}

int32_t EmbeddedTransport::mapMemory(KernelObject name, uint32_t type, TaskName taskName, uint32_t options,
                                     uint64_t& address, uint64_t& size)
{
    IOUserClient* connection = m_objects.copy<IOUserClient>(name);
    task_t task = copyTask(taskName);
    IOReturn result = kIOReturnBadArgument;
    // Memory goes only into the task the connection was opened for.
    if (connection && task && Kernel::connectionTask(connection) == task) {
        mach_vm_address_t mapped = 0;
        mach_vm_size_t length = 0;
        result = Kernel::mapMemory(connection, type, options, &mapped, &length);
        // Copied out whatever the result; address and size stay untouched only when the checks
        // above fail.
        address = mapped;
        size = length;
    }
    if (task)
        task->release();
    OSSafeRelease(connection);
    return result;
}

int32_t EmbeddedTransport::unmapMemory(KernelObject name, uint32_t type, TaskName taskName, uint64_t address)
{
    IOUserClient* connection = m_objects.copy<IOUserClient>(name);
    task_t task = copyTask(taskName);
    IOReturn result = kIOReturnBadArgument;
    // The same rule as for mapping: a connection opened for one task cannot unmap from another.
    if (connection && task && Kernel::connectionTask(connection) == task)
        result = Kernel::unmapMemory(connection, type, address);
    if (task)
        task->release();
    OSSafeRelease(connection);
    return result;
}

// `sink` travels through the kernel as a pointer-sized value and comes back in each event; it is
// never followed as a pointer. The kernel holds `this` unretained, so the transport must outlive
// the notification.
int32_t EmbeddedTransport::addMatchingNotification(const std::string& type, const PropertyValue& matching,
                                                   uint64_t sink, KernelObject& notification)
{
    InKernel scope;
    const OSSymbol* symbol = notificationSymbol(type);
    OSDictionary* table = OSDynamicCast(OSDictionary, createOSValue(matching));
    IONotifier* notifier = nullptr;
    if (symbol && table)
        notifier = IOService::addMatchingNotification(symbol, table, serviceEvent, this,
                                                      reinterpret_cast<void*>(uintptr_t(sink)));
    OSSafeRelease(table);
    if (!notifier)
        return kIOReturnBadArgument;
    // Events can reach the handler before this name is assigned, so a receiver should tell them
    // apart by sink.
    notification = m_objects.adoptNotifier(notifier);
    return kIOReturnSuccess;
}

int32_t EmbeddedTransport::addInterestNotification(KernelObject serviceName, const std::string& type,
                                                   uint64_t sink, KernelObject& notification)
{
    InKernel scope;
    IOService* service = m_objects.copy<IOService>(serviceName);
    if (!service)
        return kIOReturnBadArgument;
    // Unlike matching types, any text becomes a symbol here; whether it is accepted is left to
    // registerTaskInterest.
    const OSSymbol* symbol = OSSymbol::withCString(type.c_str());
    IONotifier* notifier =
        Kernel::registerTaskInterest(service, symbol, interestEvent, this, reinterpret_cast<void*>(uintptr_t(sink)));
    symbol->release();
    service->release();
    if (!notifier)
        return kIOReturnBadArgument;
    notification = m_objects.adoptNotifier(notifier);
    return kIOReturnSuccess;
}

bool EmbeddedTransport::serviceEvent(void* target, void* sink, IOService* service, IONotifier*)
{
    auto* self = static_cast<EmbeddedTransport*>(target);
    Event event;
    event.kind = Event::Kind::Service;
    event.sink = uintptr_t(sink);
    // Each event carries a name made for it, which passes to the handler along with the event.
    event.service = self->m_objects.addEntry(service);
    self->deliver(std::move(event));
    return true;
}

IOReturn EmbeddedTransport::interestEvent(void* target, void* sink, UInt32 type, IOService*, void* argument,
                                          vm_size_t argSize)
{
    Event event;
    event.kind = Event::Kind::Interest;
    event.sink = uintptr_t(sink);
    event.messageType = type;
    // The bytes are copied because the argument need not outlive this callback. With a size of 0
    // the argument is sent as a plain value, so 5 arrives as 5.
    if (argument && argSize > 0 && argSize <= kMaxArgumentBytes) {
        auto* bytes = static_cast<const uint8_t*>(argument);
        event.argumentBytes.assign(bytes, bytes + argSize);
    } else {
        event.argumentValue = reinterpret_cast<uintptr_t>(argument);
    }
    static_cast<EmbeddedTransport*>(target)->deliver(std::move(event));
    return kIOReturnSuccess;
}

void EmbeddedTransport::deliver(Event event)
{
    // The handler runs under the lock, so that a new handler takes over only once the old one is done.
    std::lock_guard<std::mutex> guard(m_eventLock);
    // The handler must not cause another delivery on its own thread, which would wait on this lock
    // forever. With no handler the event is dropped, and its service name, which nobody else would
    // release, is given back.
    if (m_handler)
        m_handler(std::move(event));
    else if (event.service)
        m_objects.release(event.service);
}

// The reference is taken under the lock, so a simultaneous releaseTask cannot free the task
// between finding and retaining it. The caller releases it.
task_t EmbeddedTransport::copyTask(TaskName name)
{
    std::lock_guard<std::mutex> guard(m_taskLock);
    auto found = m_tasks.find(name);
    if (found == m_tasks.end())
        return nullptr;
    found->second->retain();
    return found->second;
}

TaskName EmbeddedTransport::createTask(uid_t uid)
{
    task_t task = task::createEmbedded(uid);
    std::lock_guard<std::mutex> guard(m_taskLock);
    TaskName name = m_nextTask++;
    // The new task's first reference goes to the map, hence no retain.
    m_tasks.emplace(name, task);
    return name;
}

// The killed task keeps its name until releaseTask, so the name can still be looked up.
int32_t EmbeddedTransport::killTask(TaskName name)
{
    task_t task = copyTask(name);
    if (!task)
        return kIOReturnBadArgument;
    task->kill();
    task->release();
    return kIOReturnSuccess;
}

// Unknown names are ignored, and so is kSelfTask, which stays for the transport's whole life. The
// task is not killed here; only the map's reference goes.
void EmbeddedTransport::releaseTask(TaskName name)
{
    // Carried out of the locked block so that the release, which may be the last, runs without
    // m_taskLock held.
    task_t task = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_taskLock);
        auto found = m_tasks.find(name);
        if (found == m_tasks.end() || name == kSelfTask)
            return;
        task = found->second;
        m_tasks.erase(found);
    }
    task->release();
}

}  // namespace KernelHostTransport
