// The kernel side of the user-space IOKit tests: test services, their user client with a dispatch table, and
// the kernel's boot and shutdown on the virtual clock.
#include "TestMachine.h"

#include <IOKit/IOBufferMemoryDescriptor.h>
#include <IOKit/IOKernel.h>
#include <IOKit/IOUserClient.h>
#include <Machine/Clock.h>
#include <kern/task.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

// Gives the tests a kernel-side service they can inspect from both ends. A program's call enters
// through the user client, which picks a handler by selector and works on the state of the service
// it is attached to; the TestMachine functions reach the same service by name and read or change
// that state directly. Counters, the held memory range and the gate therefore live in the service,
// not in the client, and outlast a closed connection. boot() comes first, then publish(), and
// shutdown() ends the round and reports how the number of kernel objects changed.
class IOKitLibTestService : public IOService {
    OSDeclareDefaultStructors(IOKitLibTestService);

public:
    bool init(OSDictionary* dictionary = nullptr) override;
    IOReturn newUserClient(task_t owningTask, void* securityID, UInt32 type, OSDictionary* properties,
                           IOUserClient** handler) override;

    IOBufferMemoryDescriptor* shared() const { return m_shared; }
    // Atomic because clients on different threads count here without taking a lock.
    std::atomic<int> methodsRun{0};
    std::atomic<int> clientCloses{0};
    std::atomic<int> clientDeaths{0};
    std::mutex heldLock;
    // The program memory that hold() prepared last, owned with one reference and guarded by
    // heldLock; null when nothing is held.
    IOMemoryDescriptor* held = nullptr;
    std::mutex gateLock;
    std::condition_variable gateOpened;
    // Both gate counts are guarded by gateLock. gateOpenings only grows, so a waiter can tell a
    // new opening from one that happened before it came.
    uint64_t gateWaiters = 0;
    uint64_t gateOpenings = 0;

protected:
    void free() override;

private:
    IOBufferMemoryDescriptor* m_shared;
};

class IOKitLibTestSubService : public IOKitLibTestService {
    OSDeclareDefaultStructors(IOKitLibTestSubService);
};

class IOKitLibTestUserClient : public IOUserClient {
    OSDeclareDefaultStructors(IOKitLibTestUserClient);

public:
    IOReturn externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                            IOExternalMethodDispatch* dispatch, OSObject* target, void* reference) override;
    IOReturn clientClose() override;
    IOReturn clientDied() override;
    IOReturn clientMemoryForType(UInt32 type, IOOptionBits* options, IOMemoryDescriptor** memory) override;

private:
    // Relies on the provider that attach() set in newUserClient(), so it has to be used while the
    // client is still attached.
    IOKitLibTestService* service() { return OSDynamicCast(IOKitLibTestService, getProvider()); }
    static IOReturn add(OSObject* target, void*, IOExternalMethodArguments* arguments);
    static IOReturn reverse16(OSObject* target, void*, IOExternalMethodArguments* arguments);
    static IOReturn copy(OSObject* target, void*, IOExternalMethodArguments* arguments);
    static IOReturn hold(OSObject* target, void*, IOExternalMethodArguments* arguments);
    static IOReturn waitAtGate(OSObject* target, void*, IOExternalMethodArguments* arguments);
    static IOReturn openGate(OSObject* target, void*, IOExternalMethodArguments* arguments);
    static IOExternalMethodDispatch s_methods[TestMachine::kSelectorCount];
};

OSDefineMetaClassAndStructors(IOKitLibTestService, IOService)
OSDefineMetaClassAndStructors(IOKitLibTestSubService, IOKitLibTestService)
OSDefineMetaClassAndStructors(IOKitLibTestUserClient, IOUserClient)

bool IOKitLibTestService::init(OSDictionary* dictionary)
{
    if (!IOService::init(dictionary))
        return false;
    // One page-aligned buffer per service, shared by all its clients and by sharedBytes(), so a
    // write on one side is seen on the other.
    m_shared = IOBufferMemoryDescriptor::withOptions(IOOptionBits(kIOMemoryKernelUserShared) | kIODirectionInOut,
                                                     TestMachine::kSharedMemorySize, 4096);
    if (!m_shared)
        return false;
    setProperty("TestString", "hello");
    setProperty("TestNumber", 42ULL, 32);
    // All 32 bits are set, so a reader that takes the number as a signed 32-bit value gets -1
    // instead of 4294967295.
    setProperty("TestUnsigned32", 0xFFFFFFFFULL, 32);
    uint8_t bytes[] = {1, 2, 3};
    setProperty("TestData", bytes, sizeof(bytes));
    setProperty("TestTrue", true);
    OSDictionary* inner = OSDictionary::withCapacity(2);
    OSString* x = OSString::withCString("x");
    OSNumber* seven = OSNumber::withNumber(7, 8);
    inner->setObject("inner", x);
    inner->setObject("count", seven);
    setProperty("TestDictionary", inner);
    OSString* a = OSString::withCString("a");
    OSNumber* one = OSNumber::withNumber(1, 16);
    const OSObject* items[] = {a, one};
    OSArray* array = OSArray::withObjects(items, 2);
    setProperty("TestArray", array);
    // The containers and the property table hold references of their own, so the ones from
    // creation are dropped here; keeping them would show up in the object count of shutdown().
    for (OSObject* object : std::initializer_list<OSObject*>{inner, x, seven, a, one, array})
        object->release();
    return true;
}

void IOKitLibTestService::free()
{
    OSSafeReleaseNULL(m_shared);
    OSSafeReleaseNULL(held);
    IOService::free();
}

IOReturn IOKitLibTestService::newUserClient(task_t owningTask, void* securityID, UInt32 type, OSDictionary*,
                                            IOUserClient** handler)
{
    // The privilege is checked before a client exists, so a refused caller leaves nothing to undo.
    // Other types open without a check.
    if (type == TestMachine::kAdministrator &&
        IOUserClient::clientHasPrivilege(securityID, kIOClientPrivilegeAdministrator) != kIOReturnSuccess)
        return kIOReturnNotPrivileged;
    IOKitLibTestUserClient* client = new IOKitLibTestUserClient;
    // The chain stops at the first step that fails, and the handler is written only after all
    // three succeeded; the reference from new then passes to the caller.
    if (!client->initWithTask(owningTask, securityID, type) || !client->attach(this) || !client->start(this)) {
        client->detach(this);
        client->release();
        return kIOReturnUnsupported;
    }
    *handler = client;
    return kIOReturnSuccess;
}

// Indexed by selector, so the order must match the selector numbers in TestMachine. After the
// function come the expected scalar input count, structure input size, scalar output count and
// structure output size: add takes two scalars and gives back one. The handlers read their
// arguments without checking the counts again.
IOExternalMethodDispatch IOKitLibTestUserClient::s_methods[TestMachine::kSelectorCount] = {
    {add, 2, 0, 1, 0},
    {reverse16, 0, 16, 0, 16},
    {copy, 0, kIOUCVariableStructureSize, 0, kIOUCVariableStructureSize},
    {hold, 2, 0, 0, 0},
    {waitAtGate, 0, 0, 0, 0},
    {openGate, 0, 0, 1, 0},
};

IOReturn IOKitLibTestUserClient::externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                                                IOExternalMethodDispatch*, OSObject*, void*)
{
    // The table entry goes to the base class with this client as target, which is why the handlers
    // can cast target back. A selector at or past kSelectorCount must not index the table and goes
    // on without an entry.
    if (selector < TestMachine::kSelectorCount)
        return IOUserClient::externalMethod(selector, arguments, &s_methods[selector], this);
    return IOUserClient::externalMethod(selector, arguments);
}

IOReturn IOKitLibTestUserClient::add(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    static_cast<IOKitLibTestUserClient*>(target)->service()->methodsRun++;
    // Unsigned 64-bit addition, so a sum past the maximum wraps around to 0.
    arguments->scalarOutput[0] = arguments->scalarInput[0] + arguments->scalarInput[1];
    return kIOReturnSuccess;
}

IOReturn IOKitLibTestUserClient::reverse16(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    static_cast<IOKitLibTestUserClient*>(target)->service()->methodsRun++;
    auto* in = static_cast<const uint8_t*>(arguments->structureInput);
    // Byte 0 of the input lands in byte 15 of the output. The fixed 16 matches both sizes in the
    // dispatch table.
    std::reverse_copy(in, in + 16, static_cast<uint8_t*>(arguments->structureOutput));
    return kIOReturnSuccess;
}

IOReturn IOKitLibTestUserClient::copy(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    static_cast<IOKitLibTestUserClient*>(target)->service()->methodsRun++;
    std::vector<uint8_t> bytes;
    // A structure arrives either as a memory descriptor or as inline bytes, and the output has the
    // same two forms independently of the input. Collecting the input in a vector first lets each
    // input form go with each output form.
    if (IOMemoryDescriptor* in = arguments->structureInputDescriptor) {
        bytes.resize(in->getLength());
        if (in->readBytes(0, bytes.data(), bytes.size()) != bytes.size())
            return kIOReturnVMError;
    } else {
        auto* bytesIn = static_cast<const uint8_t*>(arguments->structureInput);
        bytes.assign(bytesIn, bytesIn + arguments->structureInputSize);
    }
    if (IOMemoryDescriptor* out = arguments->structureOutputDescriptor) {
        // Output that does not fit is refused whole, not cut short: 5000 bytes into room for 4096
        // gives kIOReturnNoSpace. On success the size field is lowered to the bytes really
        // written.
        if (bytes.size() > arguments->structureOutputDescriptorSize)
            return kIOReturnNoSpace;
        out->writeBytes(0, bytes.data(), bytes.size());
        arguments->structureOutputDescriptorSize = UInt32(bytes.size());
    } else {
        if (bytes.size() > arguments->structureOutputSize)
            return kIOReturnNoSpace;
        std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(arguments->structureOutput));
        arguments->structureOutputSize = UInt32(bytes.size());
    }
    return kIOReturnSuccess;
}

IOReturn IOKitLibTestUserClient::hold(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    IOKitLibTestService* service = static_cast<IOKitLibTestUserClient*>(target)->service();
    service->methodsRun++;
    // The scalars are an address and a length in the calling program, so the range must be made
    // against current_task() while its call runs.
    IOMemoryDescriptor* range = IOMemoryDescriptor::withAddressRange(
        arguments->scalarInput[0], arguments->scalarInput[1], kIODirectionOutIn, current_task());
    if (!range)
        return kIOReturnNoMemory;
    // Prepared before it is stored, so a range that cannot be prepared leaves the earlier held one
    // in place.
    IOReturn prepared = range->prepare();
    if (prepared != kIOReturnSuccess) {
        range->release();
        return prepared;
    }
    std::lock_guard<std::mutex> guard(service->heldLock);
    // Only one range is held per service. Each prepare() is paired with a complete() before the
    // reference goes.
    if (service->held) {
        service->held->complete();
        service->held->release();
    }
    service->held = range;
    return kIOReturnSuccess;
}

IOReturn IOKitLibTestUserClient::waitAtGate(OSObject* target, void*, IOExternalMethodArguments*)
{
    IOKitLibTestService* service = static_cast<IOKitLibTestUserClient*>(target)->service();
    service->methodsRun++;
    std::unique_lock<std::mutex> guard(service->gateLock);
    ++service->gateWaiters;
    // Remembers the count on arrival and waits until it differs: a waiter that came at 3 leaves
    // when openGate() makes it 4. Spurious wake-ups change nothing, and the time limit turns a
    // forgotten opening into kIOReturnTimeout.
    const uint64_t opening = service->gateOpenings;
    bool opened = service->gateOpened.wait_for(guard, std::chrono::seconds(10),
                                               [&] { return service->gateOpenings != opening; });
    --service->gateWaiters;
    return opened ? kIOReturnSuccess : kIOReturnTimeout;
}

IOReturn IOKitLibTestUserClient::openGate(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    IOKitLibTestService* service = static_cast<IOKitLibTestUserClient*>(target)->service();
    service->methodsRun++;
    std::lock_guard<std::mutex> guard(service->gateLock);
    // Reports how many calls were waiting. With none, the output is 0 and no opening is counted,
    // so a caller can repeat the call until it sees a waiter. A released waiter still counts until
    // it has the lock back.
    arguments->scalarOutput[0] = service->gateWaiters;
    if (service->gateWaiters) {
        ++service->gateOpenings;
        service->gateOpened.notify_all();
    }
    return kIOReturnSuccess;
}

IOReturn IOKitLibTestUserClient::clientClose()
{
    // Counted before terminate(), because service() needs the provider that termination takes
    // away.
    service()->clientCloses++;
    terminate();
    return kIOReturnSuccess;
}

IOReturn IOKitLibTestUserClient::clientDied()
{
    // Counted separately from closes, so a test can tell a program that died from one that closed
    // its connection.
    service()->clientDeaths++;
    return IOUserClient::clientDied();
}

IOReturn IOKitLibTestUserClient::clientMemoryForType(UInt32 type, IOOptionBits*, IOMemoryDescriptor** memory)
{
    if (type != TestMachine::kSharedMemoryType)
        return kIOReturnUnsupported;
    // The reference is for the caller, which releases the descriptor when done; the service keeps
    // its own.
    service()->shared()->retain();
    *memory = service()->shared();
    return kIOReturnSuccess;
}

namespace TestMachine {

namespace {

struct Published {
    std::mutex lock;
    std::map<std::string, IOKitLibTestService*> services;  // retained
    unsigned int objectsAtBoot = 0;
};

Published& published()
{
    // Made on first use and never deleted, so it stays valid while other static objects are
    // destroyed at exit.
    static Published* instance = new Published;
    return *instance;
}

// The service of a name, retained for the caller.
IOKitLibTestService* find(const std::string& name)
{
    // Looks up and retains under one lock, so shutdown() cannot drop the last reference in
    // between.
    std::lock_guard<std::mutex> guard(published().lock);
    auto found = published().services.find(name);
    if (found == published().services.end())
        return nullptr;
    found->second->retain();
    return found->second;
}

}  // namespace

void boot()
{
    Machine::Clock::get().useVirtualTime(true);
    static bool symbolsMade = false;
    if (!symbolsMade) {
        // Things the kernel keeps for the whole run (notification symbols, the class-name symbols that matching
        // makes) exist before any count is taken.
        IOKernel::boot();
        publish("warm-up", true);
        // The result is ignored here, as objectsAtBoot has not been taken yet.
        shutdown();
        symbolsMade = true;
    }
    // Taken before the kernel boots, so objects that booting creates must also be gone after
    // shutdown().
    published().objectsAtBoot = OSObject::metaClass->getInstanceCount();
    IOKernel::boot();
}

int shutdown()
{
    std::map<std::string, IOKitLibTestService*> services;
    {
        std::lock_guard<std::mutex> guard(published().lock);
        // Empties the table first, so find() returns null from here on, and the lock is not held
        // while the kernel shuts down.
        services.swap(published().services);
    }
    // Held program memory is completed and released before the kernel goes down. The table's
    // references keep the services alive until after that, then go before the count is taken.
    for (auto& [name, service] : services) {
        std::lock_guard<std::mutex> guard(service->heldLock);
        if (service->held) {
            service->held->complete();
            OSSafeReleaseNULL(service->held);
        }
    }
    IOKernel::shutdown();
    for (auto& [name, service] : services)
        service->release();
    // Zero means everything was let go: 120 objects at boot and 123 now gives 3.
    return int(OSObject::metaClass->getInstanceCount()) - int(published().objectsAtBoot);
}

void publish(const std::string& name, bool subclass)
{
    IOKitLibTestService* service = subclass ? new IOKitLibTestSubService : new IOKitLibTestService;
    service->init();
    service->setName(name.c_str());
    service->attach(IOKernel::resources());
    service->start(IOKernel::resources());
    // Synchronous, so matching has finished by the time publish() returns.
    service->registerService(kIOServiceSynchronous);
    std::lock_guard<std::mutex> guard(published().lock);
    // The reference from new passes to the table. Names must be unique until shutdown(), since
    // emplace() keeps an existing entry.
    published().services.emplace(name, service);
}

void terminate(const std::string& name)
{
    // The service stays in the table after termination, so its counts and shared bytes can still
    // be read.
    if (IOKitLibTestService* service = find(name)) {
        service->terminate(kIOServiceSynchronous);
        service->release();
    }
}

void message(const std::string& name, uint32_t type, uint64_t argument)
{
    if (IOKitLibTestService* service = find(name)) {
        // The argument travels as a pointer-sized value and is not dereferenced here.
        service->messageClients(type, reinterpret_cast<void*>(uintptr_t(argument)));
        service->release();
    }
}

Counts counts(const std::string& name)
{
    Counts result;
    if (IOKitLibTestService* service = find(name)) {
        // The three counters are read one after another, not as one snapshot, so calls still
        // running can fall between them.
        result = {service->methodsRun.load(), service->clientCloses.load(), service->clientDeaths.load()};
        service->release();
    }
    return result;
}

uint8_t* sharedBytes(const std::string& name)
{
    IOKitLibTestService* service = find(name);
    if (!service)
        return nullptr;
    auto* bytes = static_cast<uint8_t*>(service->shared()->getBytesNoCopy());
    // The pointer outlives this reference because the table still holds one; it must not be used
    // after shutdown().
    service->release();
    return bytes;
}

uint64_t readHeld(const std::string& name, void* destination, uint64_t length)
{
    IOKitLibTestService* service = find(name);
    if (!service)
        return 0;
    uint64_t read = 0;
    {
        // The lock keeps hold() from replacing and releasing the range during the read. An unknown
        // name or no held range reads 0 bytes.
        std::lock_guard<std::mutex> guard(service->heldLock);
        if (service->held)
            read = service->held->readBytes(0, destination, length);
    }
    service->release();
    return read;
}

}  // namespace TestMachine
