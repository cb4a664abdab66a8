// The user-space IOKit calls on user clients: open, close, method calls and mapped memory.
#include "Connection.h"
#include "Process.h"
#include "RegistryEntry.h"
#include "TaskPort.h"

#include <IOKit/IOKitLib.h>

#include <algorithm>
#include <cstring>

using namespace IOKitLib;

namespace {

// As many scalars as a method may take or give back.
constexpr uint32_t kMaxScalarCount = 16;

// Null for an unknown name, and also for a name of another kind, such as a registry entry, because
// the typed find casts the object. The returned pointer keeps the connection alive for the rest of
// the call, even if another thread releases the name.
std::shared_ptr<Connection> findConnection(io_connect_t connect)
{
    return Process::get().handles().find<Connection>(connect);
}

// Task ports live in the same handle table as connections, so a name that stands for something
// else gives null here too.
std::shared_ptr<TaskPort> findTask(task_port_t task)
{
    return Process::get().handles().find<TaskPort>(task);
}

// The call's inputs and output capacities, after the checks that need no kernel.
kern_return_t buildCall(uint32_t selector, const uint64_t* input, uint32_t inputCnt, const void* inputStruct,
                        size_t inputStructCnt, const uint64_t* output, const uint32_t* outputCnt,
                        const void* outputStruct, const size_t* outputStructCnt, MethodCall& call)
{
    // On input the counts are capacities. A null count pointer means a capacity of 0, so the
    // caller gets nothing of that kind back.
    uint32_t scalarCapacity = outputCnt ? *outputCnt : 0;
    size_t structureCapacity = outputStructCnt ? *outputStructCnt : 0;
    // A null buffer is refused only when its count is not 0, which lets the scalar and structure
    // wrappers pass null for the half they don't use. 16 scalars pass in either direction; 17 are
    // refused.
    if ((inputCnt && !input) || (inputStructCnt && !inputStruct) || (scalarCapacity && !output) ||
        (structureCapacity && !outputStruct) || inputCnt > kMaxScalarCount || scalarCapacity > kMaxScalarCount)
        return kIOReturnBadArgument;
    call.selector = selector;
    call.scalarInput.assign(input, input + inputCnt);
    // A structure of exactly kInlineStructureLimit bytes is still copied into the call. One byte
    // more and structureInput stays empty, and only the caller's address and size are handed on.
    if (inputStructCnt <= kInlineStructureLimit) {
        auto* bytes = static_cast<const uint8_t*>(inputStruct);
        call.structureInput.assign(bytes, bytes + inputStructCnt);
    } else {
        call.structureInputAddress = reinterpret_cast<uintptr_t>(inputStruct);
        call.structureInputAddressSize = inputStructCnt;
    }
    call.scalarOutputCapacity = scalarCapacity;
    call.structureOutputCapacity = structureCapacity;
    // The address doubles as a mark: deliverReply copies structure bytes back only when it is not
    // set.
    if (structureCapacity > kInlineStructureLimit)
        call.structureOutputAddress = reinterpret_cast<uintptr_t>(outputStruct);
    return kIOReturnSuccess;
}

// Hands back what the method gave, never more than the caller can take.
void deliverReply(const MethodCall& call, const MethodReply& reply, uint64_t* output, uint32_t* outputCnt,
                  void* outputStruct, size_t* outputStructCnt)
{
    // With room for 2 scalars and a reply of 3, 2 are copied and the count becomes 2; with a reply
    // of 1, the count drops to 1.
    if (outputCnt) {
        uint32_t count = uint32_t(std::min<size_t>(reply.scalarOutput.size(), call.scalarOutputCapacity));
        std::copy_n(reply.scalarOutput.begin(), count, output);
        *outputCnt = count;
    }
    if (outputStructCnt) {
        size_t size = std::min<uint64_t>(reply.structureOutputSize, call.structureOutputCapacity);
        // With an output address set, only the size is reported and outputStruct is not written
        // here.
        if (!call.structureOutputAddress) {
            // The reported size and the bytes carried are separate values, so the copy is bounded
            // by both. For a reported 100, a capacity of 64 and 40 bytes carried, size goes from
            // 64 to 40; without this step memcpy would read past the vector's end.
            size = std::min(size, reply.structureOutput.size());
            if (size)
                std::memcpy(outputStruct, reply.structureOutput.data(), size);
        }
        *outputStructCnt = size;
    }
}

}  // namespace

// Opens a connection of the given type on the service for the owning task and gives the caller a
// new name with one reference. Once connect is known to be non-null it is cleared, so every later
// failure leaves IO_OBJECT_NULL there.
kern_return_t IOServiceOpen(io_service_t service, task_port_t owningTask, uint32_t type, io_connect_t* connect)
{
    Process& process = Process::get();
    std::shared_ptr<RegistryEntry> entry = process.handles().find<RegistryEntry>(service);
    std::shared_ptr<TaskPort> task = findTask(owningTask);
    if (!connect)
        return kIOReturnBadArgument;
    *connect = IO_OBJECT_NULL;
    if (!entry || !task)
        return kIOReturnBadArgument;
    KernelObject connection = 0;
    // The new kernel object is wrapped in a KernelReference on success, so it is released with the
    // Connection. The Connection also shares the registry entry, so service() still works after
    // the caller has released the service's name.
    kern_return_t result = process.transport().openConnection(entry->kernelObject(), task->task(), type, connection);
    if (result != kIOReturnSuccess)
        return result;
    *connect = process.handles().add(
        std::make_shared<Connection>(process.transport(), KernelReference(process.transport(), connection), entry));
    return kIOReturnSuccess;
}

// Closes in the kernel at once, even if the name has further references, then drops one of them.
// If the name was retained, a second close still finds it and returns kIOReturnNotOpen; if not,
// the name is gone and the answer is kIOReturnBadArgument.
kern_return_t IOServiceClose(io_connect_t connect)
{
    std::shared_ptr<Connection> connection = findConnection(connect);
    if (!connection)
        return kIOReturnBadArgument;
    kern_return_t result = connection->close();
    // Refusals are looked up by connection name, so they are forgotten while the name still
    // belongs to this connection.
    Process::get().refusals().forgetConnection(connect);
    Process::get().handles().release(connect);
    return result;
}

// The general form, to which the scalar and structure calls come down. The checks run in a fixed
// order: name, open state, refusals, arguments. A refused selector therefore returns its refusal
// even when the arguments are bad too.
kern_return_t IOConnectCallMethod(mach_port_t connection, uint32_t selector, const uint64_t* input,
                                  uint32_t inputCnt, const void* inputStruct, size_t inputStructCnt,
                                  uint64_t* output, uint32_t* outputCnt, void* outputStruct,
                                  size_t* outputStructCnt)
{
    std::shared_ptr<Connection> found = findConnection(connection);
    if (!found)
        return kIOReturnBadArgument;
    if (!found->isOpen())
        return kIOReturnNotOpen;
    Process& process = Process::get();
    process.refusals().hold(found->service(), selector, process.transport());
    // A refusal ends the call before anything reaches callMethod, and the output counts stay as
    // the caller set them.
    if (std::optional<int32_t> refused =
            process.refusals().find(connection, found->service(), selector, process.transport()))
        return *refused;
    MethodCall call;
    kern_return_t result = buildCall(selector, input, inputCnt, inputStruct, inputStructCnt, output, outputCnt,
                                     outputStruct, outputStructCnt, call);
    if (result != kIOReturnSuccess)
        return result;
    MethodReply reply;
    result = process.transport().callMethod(found->kernelObject(), call, reply);
    // Runs whatever the method returned, so after a failed method the output counts also hold what
    // the reply carried. Only the earlier returns leave them untouched.
    deliverReply(call, reply, output, outputCnt, outputStruct, outputStructCnt);
    return result;
}

// The null structure pointers come with a size of 0, which buildCall accepts, and deliverReply
// skips the structure part for a null outputStructCnt.
kern_return_t IOConnectCallScalarMethod(mach_port_t connection, uint32_t selector, const uint64_t* input,
                                        uint32_t inputCnt, uint64_t* output, uint32_t* outputCnt)
{
    return IOConnectCallMethod(connection, selector, input, inputCnt, nullptr, 0, output, outputCnt, nullptr,
                               nullptr);
}

// The mirror case: no scalars go in, and the null outputCnt gives a scalar capacity of 0.
kern_return_t IOConnectCallStructMethod(mach_port_t connection, uint32_t selector, const void* inputStruct,
                                        size_t inputStructCnt, void* outputStruct, size_t* outputStructCnt)
{
    return IOConnectCallMethod(connection, selector, nullptr, 0, inputStruct, inputStructCnt, nullptr, nullptr,
                               outputStruct, outputStructCnt);
}

kern_return_t IOConnectMapMemory(io_connect_t connect, uint32_t memoryType, task_port_t intoTask,
                                 mach_vm_address_t* atAddress, mach_vm_size_t* ofSize, IOOptionBits options)
{
    std::shared_ptr<Connection> connection = findConnection(connect);
    std::shared_ptr<TaskPort> task = findTask(intoTask);
    if (!connection || !task || !atAddress || !ofSize)
        return kIOReturnBadArgument;
    if (!connection->isOpen())
        return kIOReturnNotOpen;
    // The transport fills locals, so the caller's address and size change only when the mapping
    // succeeded.
    uint64_t address = 0;
    uint64_t size = 0;
    kern_return_t result =
        Process::get().transport().mapMemory(connection->kernelObject(), memoryType, task->task(), options, address, size);
    if (result != kIOReturnSuccess)
        return result;
    *atAddress = address;
    *ofSize = size;
    return kIOReturnSuccess;
}

kern_return_t IOConnectUnmapMemory(io_connect_t connect, uint32_t memoryType, task_port_t fromTask,
                                   mach_vm_address_t atAddress)
{
    std::shared_ptr<Connection> connection = findConnection(connect);
    std::shared_ptr<TaskPort> task = findTask(fromTask);
    if (!connection || !task)
        return kIOReturnBadArgument;
    return Process::get().transport().unmapMemory(connection->kernelObject(), memoryType, task->task(), atAddress);
}
