// The door for user space: connections of tasks to user clients, method calls with their checks and copies,
// mappings of client memory, and the end of a connection by close or by the task's death.
#include <Kernel/UserClients.h>

#include "IOServicePrivate.h"
#include "TaskState.h"

#include <IOKit/IOLib.h>

#include <algorithm>
#include <vector>

namespace {

// The user clients that the calling thread is inside a call of, innermost last: a close or a stop that this
// very call causes must not wait for the call itself.
thread_local std::vector<IOUserClient*> t_callsOfThread;

uint32_t callsOfThisThread(IOUserClient* client)
{
    // A client entered again by its own call stands in the list once per nested call, so this is
    // the thread's exact share of m_callsRunning.
    return uint32_t(std::count(t_callsOfThread.begin(), t_callsOfThread.end(), client));
}

}  // namespace

// The client's bookkeeping behind the functions below. m_callLock guards the count of running
// calls and the stopping flag, m_mapLock the list of maps. The closed flag is atomic and set under
// neither, but enterCall() and addMap() read it under their lock, which the ending side takes
// after setting it.
struct IOUserClientConnection {
    // True for the one caller that gets to end the connection.
    static bool claimEnd(IOUserClient* client) { return !client->m_closed.exchange(true); }
    static bool isClosed(IOUserClient* client) { return client->m_closed.load(); }
    static task_t task(IOUserClient* client) { return client->m_owningTask; }

    // A call may start only on an open connection of a client that is not stopping.
    static IOReturn enterCall(IOUserClient* client)
    {
        // Test and count happen under one lock, so drainCalls() either finds this call counted or
        // has already made it fail. Counting after the lock was dropped would let a close go on
        // while the call starts.
        std::lock_guard<std::mutex> guard(client->m_callLock);
        if (isClosed(client))
            return kIOReturnNotOpen;
        if (client->m_stopping)
            return kIOReturnNotAttached;
        ++client->m_callsRunning;
        // Keeps the client alive until exitCall(), even when the call itself closes the connection
        // and the task's record drops its reference.
        client->retain();
        t_callsOfThread.push_back(client);
        return kIOReturnSuccess;
    }

    static void exitCall(IOUserClient* client)
    {
        // Removes the innermost entry, so calls must be left in reverse order and on the thread
        // that entered them.
        t_callsOfThread.pop_back();
        {
            std::lock_guard<std::mutex> guard(client->m_callLock);
            --client->m_callsRunning;
            client->m_callsDone.wakeAll();
        }
        // Comes after the lock's scope: this may be the last reference, and the mutex and wait
        // queue are part of the client.
        client->release();
    }

    // Waits until no call but the calling thread's own runs on the client; `stopping` refuses new ones first
    // (a close has already refused them by marking the connection closed).
    static void drainCalls(IOUserClient* client, bool stopping)
    {
        std::unique_lock<std::mutex> guard(client->m_callLock);
        // Goes from false to true and not back: a close that passes false leaves an earlier stop
        // in force.
        client->m_stopping = client->m_stopping || stopping;
        // The thread's own calls cannot end while it waits here, so they are allowed for. With
        // three calls running, one of them this thread's, the wait ends when the count has fallen
        // to one.
        while (client->m_callsRunning > callsOfThisThread(client))
            client->m_callsDone.wait(guard);
    }

    static void adoptTask(IOUserClient* client, task_t task)
    {
        // A client that already names its task when newUserClient() hands it back keeps it;
        // otherwise it gets the task here, with a reference.
        if (!client->m_owningTask) {
            task->retain();
            client->m_owningTask = task;
        }
    }

    static bool addMap(IOUserClient* client, IOMemoryMap* map)
    {
        std::lock_guard<std::mutex> guard(client->m_mapLock);
        // The end of a connection sets the closed flag before releaseMaps() takes this lock. A map
        // is therefore either listed in time to be released there or refused here, and a refused
        // map stays the caller's to release.
        if (isClosed(client))
            return false;
        client->m_maps.push_back(map);
        return true;
    }

    static IOMemoryMap* takeMap(IOUserClient* client, mach_vm_address_t address)
    {
        std::lock_guard<std::mutex> guard(client->m_mapLock);
        // Matches a mapping's exact start; an address further inside it finds nothing.
        auto found = std::find_if(client->m_maps.begin(), client->m_maps.end(),
                                  [address](IOMemoryMap* map) { return map->getAddress() == address; });
        if (found == client->m_maps.end())
            return nullptr;
        IOMemoryMap* map = *found;
        client->m_maps.erase(found);
        // The list's reference passes to the caller, who must release the map.
        return map;
    }

    static void releaseMaps(IOUserClient* client)
    {
        std::vector<IOMemoryMap*> maps;
        {
            std::lock_guard<std::mutex> guard(client->m_mapLock);
            // The maps are moved out and released without the lock, so a release may do work that
            // needs it. A second call finds the list empty and does nothing.
            maps.swap(client->m_maps);
        }
        for (IOMemoryMap* map : maps)
            map->release();
    }
};

namespace Kernel {

namespace {

using Connection = IOUserClientConnection;

// Drops the task's record of the connection (and the reference that record held).
void forgetConnection(task_t task, IOUserClient* client)
{
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(task->state().lock);
        auto& connections = task->state().connections;
        auto at = std::find(connections.begin(), connections.end(), client);
        if (at != connections.end()) {
            connections.erase(at);
            found = true;
        }
    }
    // A dying task has already moved its list out, and connectionTaskDied() drops that reference.
    // Releasing here without having found the record would drop it twice.
    if (found)
        client->release();
}

bool validCall(const MethodCall& call)
{
    // Looks at counts, sizes and null pointers; whether a task address is mapped shows when it is
    // copied or prepared. The scalar limit fits runCall()'s fixed array, and the 32-bit limit
    // keeps its casts exact: a size of 0x100000001 would otherwise turn into 1.
    return call.scalarInputCount <= kIOUCScalarMaxCount && call.scalarOutputCount <= kIOUCScalarMaxCount &&
           (call.scalarInputCount == 0 || call.scalarInput) && (call.scalarOutputCount == 0 || call.scalarOutput) &&
           (call.structureInputSize == 0 || call.structureInput) &&
           (call.structureOutputSize == 0 || call.structureOutput) && call.structureInputSize <= UINT32_MAX &&
           call.structureOutputSize <= UINT32_MAX;
}

// A client range as a prepared descriptor, for structures too large to travel inline.
IOMemoryDescriptor* describe(task_t task, mach_vm_address_t address, mach_vm_size_t size, IODirection direction)
{
    IOMemoryDescriptor* descriptor = IOMemoryDescriptor::withAddressRange(address, size, direction, task);
    // The macro also clears the pointer, so a failed prepare() comes back as null like a failed
    // creation. A descriptor that is returned is prepared and has to go through finish().
    if (descriptor && descriptor->prepare() != kIOReturnSuccess)
        OSSafeReleaseNULL(descriptor);
    return descriptor;
}

// False when an output could not go back to the task (its memory is gone or was replaced).
bool finish(IOMemoryDescriptor* descriptor)
{
    // Null counts as done, so runCall() can pass on a descriptor it did not need.
    if (!descriptor)
        return true;
    bool done = descriptor->complete() == kIOReturnSuccess;
    descriptor->release();
    return done;
}

}  // namespace

IOReturn openUserClient(task_t task, IOService* service, UInt32 type, IOUserClient** connection)
{
    if (!task || !service || !connection)
        return kIOReturnBadArgument;
    *connection = nullptr;
    if (!task->isAlive())
        return kIOReturnNotPermitted;
    if (service->isInactive())
        return kIOReturnNoDevice;
    // Makes the opening task the current one while the service creates the client, and also for
    // clientDied() below.
    TaskScope asTask(task);
    IOUserClient* client = nullptr;
    IOReturn result = service->newUserClient(task, task, type, nullptr, &client);
    if (result != kIOReturnSuccess)
        return result;
    if (!client)
        return kIOReturnError;
    Connection::adoptTask(client, task);
    bool alive;
    {
        std::lock_guard<std::mutex> guard(task->state().lock);
        // Asked again because the task may have died inside newUserClient(). kill() marks the
        // death under this lock, so a connection recorded here is one that kill() will still find.
        alive = task->isAlive();
        if (alive) {
            // This reference belongs to the task's record and is dropped by forgetConnection() or
            // connectionTaskDied(). The one from newUserClient() passes to the caller on success.
            client->retain();
            task->state().connections.push_back(client);
        }
    }
    if (!alive) {
        // The task died while its client was being made: the client learns it at once.
        Connection::claimEnd(client);
        client->clientDied();
        client->release();
        return kIOReturnNotPermitted;
    }
    *connection = client;
    return kIOReturnSuccess;
}

IOReturn closeUserClient(IOUserClient* connection)
{
    if (!connection)
        return kIOReturnBadArgument;
    // A close may race with another close or with the task's death, and the first to claim the end
    // carries it out. The claim also turns new calls away, so the drain below has a fixed set of
    // calls to wait for.
    if (!Connection::claimEnd(connection))
        return kIOReturnNotOpen;
    task_t task = Connection::task(connection);
    TaskScope asTask(task);
    // clientClose() must not overlap a method call. A call of this thread that caused the close is
    // the exception, as waiting for it would not end.
    Connection::drainCalls(connection, false);
    connection->clientClose();
    Connection::releaseMaps(connection);
    // Comes last, since the reference it drops may be the one that keeps the client alive.
    forgetConnection(task, connection);
    return kIOReturnSuccess;
}

void connectionTaskDied(IOUserClient* connection)
{
    // A death reaches the client at once, while calls may still run: they may wait for what only the client's
    // clientDied ends (a long step it cancels). Its memory is out of reach for them already, and stop waits.
    if (Connection::claimEnd(connection)) {
        TaskScope asTask(Connection::task(connection));
        connection->clientDied();
    }
    // Runs even when a close claimed the end first: the map list is then emptied by whichever
    // comes first, and the reference below is the one kill() moved out of the task's record, which
    // the close no longer finds.
    Connection::releaseMaps(connection);
    connection->release();
}

namespace {

// Runs `work` as a call on the connection: it does not start once the connection is ending, and an ending waits
// for it.
template <class Work>
IOReturn asCall(IOUserClient* connection, Work work)
{
    IOReturn entered = Connection::enterCall(connection);
    if (entered != kIOReturnSuccess)
        return entered;
    IOReturn result;
    {
        TaskScope asTask(Connection::task(connection));
        // The work gets the task that owns the connection and not one named by the caller, so
        // addresses in a call are looked up in that task's memory.
        result = work(Connection::task(connection));
    }
    Connection::exitCall(connection);
    return result;
}

// Structures up to kIOUCStructInlineMax travel through kernel buffers, larger ones as prepared
// descriptors of the task's own memory. The output count and size in `call` are limits on entry
// and the amounts delivered on return.
IOReturn runCall(IOUserClient* connection, task_t task, MethodCall& call)
{
    IOExternalMethodArguments arguments{};
    arguments.version = 2;
    arguments.selector = call.selector;
    arguments.scalarInput = call.scalarInput;
    arguments.scalarInputCount = call.scalarInputCount;

    std::vector<unsigned char> input;
    IOMemoryDescriptor* inputDescriptor = nullptr;
    if (call.structureInputSize <= kIOUCStructInlineMax) {
        input.resize(call.structureInputSize);
        // The input is copied once, before the method runs, so a task that changes its memory
        // meanwhile does not change what the method sees. An empty input copies nothing but still
        // fails for a dead task.
        if (!task->readMemory(call.structureInput, input.data(), input.size()))
            return kIOReturnBadArgument;
        arguments.structureInput = input.empty() ? nullptr : input.data();
        arguments.structureInputSize = UInt32(input.size());
    } else {
        // Directions are seen from the memory's side: input leaves the task's memory, so it is
        // Out, and the output further down is In.
        inputDescriptor = describe(task, call.structureInput, call.structureInputSize, kIODirectionOut);
        if (!inputDescriptor)
            return kIOReturnBadArgument;
        arguments.structureInputDescriptor = inputDescriptor;
    }

    std::vector<unsigned char> output;
    IOMemoryDescriptor* outputDescriptor = nullptr;
    if (call.structureOutputSize <= kIOUCStructInlineMax) {
        // resize() fills with zeros, so bytes that the method counts but does not write reach the
        // task as zeros and not as leftover kernel memory.
        output.resize(call.structureOutputSize);
        arguments.structureOutput = output.empty() ? nullptr : output.data();
        arguments.structureOutputSize = UInt32(output.size());
    } else {
        outputDescriptor = describe(task, call.structureOutput, call.structureOutputSize, kIODirectionIn);
        if (!outputDescriptor) {
            // The input descriptor may already be prepared, and this early return must complete
            // and release it too.
            finish(inputDescriptor);
            return kIOReturnBadArgument;
        }
        arguments.structureOutputDescriptor = outputDescriptor;
        arguments.structureOutputDescriptorSize = UInt32(call.structureOutputSize);
    }

    // The method writes its scalars here and not into the caller's array. Any it leaves unset come
    // back as 0.
    uint64_t scalars[kIOUCScalarMaxCount] = {};
    arguments.scalarOutput = scalars;
    arguments.scalarOutputCount = call.scalarOutputCount;

    IOReturn result = connection->externalMethod(call.selector, &arguments, nullptr, nullptr, nullptr);

    // The method may have changed its count, so the smaller one holds: 16 reported where 4 were
    // asked for copies 4. Outputs go back whatever the result, so a failed call can deliver them
    // too.
    call.scalarOutputCount = std::min(arguments.scalarOutputCount, call.scalarOutputCount);
    std::copy_n(scalars, call.scalarOutputCount, call.scalarOutput);
    if (outputDescriptor) {
        // The bytes travel by the descriptor, and finish() below tells whether they arrived, so
        // just the size is settled here.
        call.structureOutputSize =
            std::min<mach_vm_size_t>(arguments.structureOutputDescriptorSize, call.structureOutputSize);
    } else {
        if (arguments.structureOutputSize > output.size())
            IOLog("%s: selector %u reported %u bytes of structure output in a %zu-byte buffer\n",
                  connection->getName(), call.selector, arguments.structureOutputSize, output.size());
        // Keeps the copy inside the buffer: 300 bytes reported for a buffer of 256 send 256.
        call.structureOutputSize = std::min<mach_vm_size_t>(arguments.structureOutputSize, output.size());
        // A failed copy turns success into a bad argument, while an error from the method itself
        // is kept.
        if (!task->writeMemory(call.structureOutput, output.data(), call.structureOutputSize) &&
            result == kIOReturnSuccess)
            result = kIOReturnBadArgument;
    }
    finish(inputDescriptor);
    // finish() stands first in the condition so that it runs after a failed method too; behind the
    // test of `result` it would be skipped and the descriptor would stay prepared.
    if (!finish(outputDescriptor) && result == kIOReturnSuccess)
        result = kIOReturnBadArgument;
    return result;
}

IOReturn runMap(IOUserClient* connection, task_t task, UInt32 type, IOOptionBits options,
                mach_vm_address_t* address, mach_vm_size_t* size)
{
    IOMemoryDescriptor* memory = nullptr;
    // The options go in by address, so the client may change them, and the mapping below is made
    // with what it leaves there.
    IOReturn result = connection->clientMemoryForType(type, &options, &memory);
    if (result != kIOReturnSuccess) {
        // A client may have set the descriptor before it failed; a null one is skipped.
        OSSafeRelease(memory);
        return result;
    }
    if (!memory)
        return kIOReturnUnsupported;
    // kIOMapAnywhere is added whatever the caller asked for, so the 0 is no request for a fixed
    // address.
    IOMemoryMap* map = memory->createMappingInTask(task, 0, options | kIOMapAnywhere);
    memory->release();
    if (!map)
        return kIOReturnVMError;
    // The running call does not keep the connection open: a close claims the end before it drains,
    // and a death does not wait for calls. The fresh map is then taken down here, and `address`
    // and `size` stay unwritten.
    if (!Connection::addMap(connection, map)) {
        map->release();
        return kIOReturnNotOpen;
    }
    *address = map->getAddress();
    *size = map->getLength();
    return kIOReturnSuccess;
}

}  // namespace

IOReturn callMethod(IOUserClient* connection, MethodCall& call)
{
    // Checked before the call is entered, so runCall() can count on bounded counts and on a
    // pointer wherever a count or size is not zero.
    if (!connection || !validCall(call))
        return kIOReturnBadArgument;
    return asCall(connection, [&](task_t task) { return runCall(connection, task, call); });
}

IOReturn mapMemory(IOUserClient* connection, UInt32 type, IOOptionBits options, mach_vm_address_t* address,
                   mach_vm_size_t* size)
{
    if (!connection || !address || !size)
        return kIOReturnBadArgument;
    return asCall(connection, [&](task_t task) { return runMap(connection, task, type, options, address, size); });
}

void stopUserClientCalls(IOUserClient* client)
{
    // A stop does not mark the connection closed, so it passes true to refuse new calls, which
    // then get kIOReturnNotAttached. Made from inside a call on the same client, it does not wait
    // for that call.
    Connection::drainCalls(client, true);
}

IOReturn unmapMemory(IOUserClient* connection, UInt32, mach_vm_address_t address)
{
    if (!connection)
        return kIOReturnBadArgument;
    // Taking the map off the list decides who releases it: of two unmaps of one address, or an
    // unmap and the connection's end, one gets it and the other finds nothing. The type plays no
    // part in the search.
    IOMemoryMap* map = Connection::takeMap(connection, address);
    if (!map)
        return kIOReturnBadArgument;
    map->release();
    return kIOReturnSuccess;
}

// Creates a client of the class that the service names in its kIOUserClientClassKey property, then
// initializes, attaches and starts it. A failure undoes the steps already taken, and `handler` is
// written on success alone.
IOReturn newUserClientOfClassProperty(IOService* service, task_t owningTask, void* securityID, UInt32 type,
                                      OSDictionary* properties, IOUserClient** handler)
{
    if (!service || !handler)
        return kIOReturnBadArgument;
    OSObject* property = service->copyProperty(kIOUserClientClassKey);
    // A missing property or one that is no string gives null here, which ends as
    // kIOReturnUnsupported below.
    OSString* className = OSDynamicCast(OSString, property);
    OSObject* made = className ? OSMetaClass::allocClassWithName(className->getCStringNoCopy()) : nullptr;
    // className is this same object under another type, so it is released after its characters
    // have served to find the class.
    OSSafeRelease(property);
    IOUserClient* client = OSDynamicCast(IOUserClient, made);
    if (!client) {
        // The named class may exist without being a user client; its object was still allocated
        // and is released through `made`.
        OSSafeRelease(made);
        return kIOReturnUnsupported;
    }
    if (!client->initWithTask(owningTask, securityID, type, properties)) {
        client->release();
        return kIOReturnBadArgument;
    }
    if (!client->attach(service)) {
        client->release();
        return kIOReturnUnsupported;
    }
    if (!client->start(service)) {
        // The client is attached by now, so it has to be detached from the service before its
        // reference is dropped.
        client->detach(service);
        client->release();
        return kIOReturnUnsupported;
    }
    *handler = client;
    return kIOReturnSuccess;
}

task_t connectionTask(IOUserClient* connection)
{
    // No reference is added for the caller, and a null connection gives a null task.
    return connection ? Connection::task(connection) : nullptr;
}

IONotifier* registerTaskInterest(IOService* service, const OSSymbol* typeOfInterest, IOServiceInterestHandler handler,
                                 void* target, void* ref)
{
    return IOServiceKernel::registerInterest(service, typeOfInterest, handler, target, ref, true);
}

}  // namespace Kernel
