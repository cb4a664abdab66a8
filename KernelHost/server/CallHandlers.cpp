// Each call of a program, from its arguments on the wire to its reply.
#include "CallHandlers.h"

#include "BoxRequest.h"
#include "EmbeddedTransport.h"

#include <IOKit/IOReturn.h>
#include <IOKitWire/WireEncoder.h>

namespace KernelHostTransport {

namespace {

using Wire::Decoder;
using Wire::Encoder;
using Wire::Type;

// The reply once the arguments were read to their end: `run` gives the result and writes the outputs.
template <class Run>
CallReply answer(const Decoder& in, Run run)
{
    // Nothing has touched the kernel yet: the handlers only read their arguments before calling
    // here, so a message cut short or carrying extra bytes is dropped without any effect. An empty
    // CallReply means malformed; a call that the kernel turned down still gets a reply, with its
    // error as the result.
    if (!in.finished())
        return std::nullopt;
    // The result comes first in the reply but is known only after `run` has written the outputs,
    // so these gather in an encoder of their own and are appended behind it. They are sent
    // whatever the result is, which keeps the reply's layout the same for success and failure.
    Encoder outputs;
    int32_t result = run(outputs);
    Encoder reply;
    reply.u32(uint32_t(result));
    std::vector<uint8_t> bytes = reply.data();
    bytes.insert(bytes.end(), outputs.data().begin(), outputs.data().end());
    return bytes;
}

// The program learns only that the message was well formed: the result is a fixed 0, whatever name
// it sent.
CallReply release(Decoder& in, const CallContext& context)
{
    KernelObject name = in.u64();
    return answer(in, [&](Encoder&) {
        context.kernel.releaseObject(name);
        return 0;
    });
}

// This call has no arguments, yet it still goes through answer(), so a message that carries any is
// refused as malformed.
CallReply waitQuiet(Decoder& in, const CallContext& context)
{
    return answer(in, [&](Encoder&) { return context.kernel.waitQuiet(); });
}

// The list is encoded even when the call fails; it is then whatever the kernel left in `services`,
// which starts empty.
CallReply matchingServices(Decoder& in, const CallContext& context)
{
    PropertyValue matching = in.value();
    return answer(in, [&](Encoder& out) {
        std::vector<KernelObject> services;
        int32_t result = context.kernel.matchingServices(matching, services);
        out.objects(services);
        return result;
    });
}

CallReply registryRoot(Decoder& in, const CallContext& context)
{
    return answer(in, [&](Encoder& out) {
        // Outputs start from a set value here and in the handlers below, so that a failed call
        // which leaves them alone sends 0 and not an indeterminate number.
        KernelObject root = 0;
        int32_t result = context.kernel.registryRoot(root);
        out.u64(root);
        return result;
    });
}

CallReply childEntries(Decoder& in, const CallContext& context)
{
    KernelObject entry = in.u64();
    return answer(in, [&](Encoder& out) {
        std::vector<KernelObject> children;
        int32_t result = context.kernel.childEntries(entry, children);
        out.objects(children);
        return result;
    });
}

CallReply entryIdentity(Decoder& in, const CallContext& context)
{
    KernelObject entry = in.u64();
    return answer(in, [&](Encoder& out) {
        EntryIdentity identity;
        int32_t result = context.kernel.entryIdentity(entry, identity);
        // The order of this chain is the wire order, class name, name, then entry ID, and the
        // program's side has to read it the same way.
        out.string(identity.className).string(identity.name).u64(identity.entryID);
        return result;
    });
}

CallReply entryConformsTo(Decoder& in, const CallContext& context)
{
    KernelObject entry = in.u64();
    std::string className = in.string();
    return answer(in, [&](Encoder& out) {
        // Two answers travel separately: the result tells whether the question could be asked, and
        // this flag, false until the kernel sets it, tells whether the entry conforms.
        bool conforms = false;
        int32_t result = context.kernel.entryConformsTo(entry, className, conforms);
        out.u8(conforms);
        return result;
    });
}

CallReply entryProperties(Decoder& in, const CallContext& context)
{
    KernelObject entry = in.u64();
    return answer(in, [&](Encoder& out) {
        PropertyValue properties;
        int32_t result = context.kernel.entryProperties(entry, properties);
        out.value(properties);
        return result;
    });
}

CallReply entryProperty(Decoder& in, const CallContext& context)
{
    KernelObject entry = in.u64();
    std::string key = in.string();
    return answer(in, [&](Encoder& out) {
        PropertyValue value;
        int32_t result = context.kernel.entryProperty(entry, key, value);
        out.value(value);
        return result;
    });
}

CallReply openConnection(Decoder& in, const CallContext& context)
{
    // Each argument is read in a statement of its own because the reads must follow the wire
    // order. Written inside the kernel call's argument list, they could run in any order, since
    // C++ leaves that order open.
    KernelObject service = in.u64();
    TaskName task = in.u64();
    uint32_t type = in.u32();
    return answer(in, [&](Encoder& out) {
        KernelObject connection = 0;
        int32_t result = context.kernel.openConnection(service, task, type, connection);
        out.u64(connection);
        return result;
    });
}

CallReply closeConnection(Decoder& in, const CallContext& context)
{
    KernelObject connection = in.u64();
    return answer(in, [&](Encoder&) { return context.kernel.closeConnection(connection); });
}

CallReply callMethod(Decoder& in, const CallContext& context)
{
    KernelObject connection = in.u64();
    // The check below runs before answer(), so a refused call never reaches the kernel. An output
    // capacity of 16 with address 0 fails the decoder, while capacity 0 with address 0 passes, as
    // no output structure is wanted then.
    MethodCall method = in.call();
    // Structures come by their address in the program, never as bytes of the kernel host's.
    if (!method.structureInput.empty() || (method.structureOutputCapacity && !method.structureOutputAddress))
        in.fail();
    return answer(in, [&](Encoder& out) {
        MethodReply reply;
        int32_t result = context.kernel.callMethod(connection, method, reply);
        out.reply(reply);
        return result;
    });
}

CallReply mapMemory(Decoder& in, const CallContext& context)
{
    KernelObject connection = in.u64();
    uint32_t type = in.u32();
    TaskName task = in.u64();
    uint32_t options = in.u32();
    return answer(in, [&](Encoder& out) {
        // Both outputs start at 0, so a failed mapping that sets neither is reported as address 0
        // and size 0 beside its error.
        uint64_t address = 0;
        uint64_t size = 0;
        int32_t result = context.kernel.mapMemory(connection, type, task, options, address, size);
        out.u64(address).u64(size);
        return result;
    });
}

CallReply unmapMemory(Decoder& in, const CallContext& context)
{
    KernelObject connection = in.u64();
    uint32_t type = in.u32();
    TaskName task = in.u64();
    uint64_t address = in.u64();
    return answer(in, [&](Encoder&) { return context.kernel.unmapMemory(connection, type, task, address); });
}

CallReply addMatchingNotification(Decoder& in, const CallContext& context)
{
    std::string type = in.string();
    PropertyValue matching = in.value();
    // The sink is a plain number here: it is handed to the kernel as it came, and nothing in this
    // handler looks into it.
    uint64_t sink = in.u64();
    return answer(in, [&](Encoder& out) {
        KernelObject notification = 0;
        int32_t result = context.kernel.addMatchingNotification(type, matching, sink, notification);
        out.u64(notification);
        return result;
    });
}

CallReply addInterestNotification(Decoder& in, const CallContext& context)
{
    KernelObject service = in.u64();
    std::string type = in.string();
    uint64_t sink = in.u64();
    return answer(in, [&](Encoder& out) {
        KernelObject notification = 0;
        int32_t result = context.kernel.addInterestNotification(service, type, sink, notification);
        out.u64(notification);
        return result;
    });
}

CallReply machineControl(Decoder& in, const CallContext& context)
{
    MachineRequest request;
    request.kind = in.u32();
    // The count comes from the program and may be anything up to 4294967295, so it is held against
    // kMaxArguments before the loop trusts it; otherwise one short message could make the vector
    // grow without bound.
    uint32_t arguments = in.u32();
    if (!KernelHost::knownMachineRequest(request.kind) || arguments > MachineRequest::kMaxArguments)
        return std::nullopt;
    // Arguments are signed but travel as u32, so the cast brings negative ones back: 0xFFFFFFFF
    // becomes -1. The name follows the last argument, so it can be read only after this loop.
    for (uint32_t i = 0; i < arguments; ++i)
        request.arguments.push_back(int32_t(in.u32()));
    request.name = in.string();
    return answer(in, [&](Encoder& out) {
        // A caller that does not own the machine gets a proper reply, kIOReturnNotPrivileged with
        // -1 as the answer, and controlMachine is not called. An unknown kind or too many
        // arguments gives no reply payload at all, whoever asks.
        int32_t answered = -1;
        // The machine is its owner's: only programs of the daemon's own user plug and unplug its boxes.
        int32_t result =
            context.ownsMachine ? context.kernel.controlMachine(request, answered) : kIOReturnNotPrivileged;
        out.u32(uint32_t(answered));
        return result;
    });
}

// Plain function pointers, not std::function, let the table below be constexpr, which the
// compile-time check over it needs.
struct Handler {
    Type type;
    CallReply (*serve)(Decoder&, const CallContext&);
};

// The order of the rows does not matter, since serveCall() searches by type. A new call needs its
// handler above and a row here.
constexpr Handler kHandlers[] = {
    {Type::Release, release},
    {Type::WaitQuiet, waitQuiet},
    {Type::MatchingServices, matchingServices},
    {Type::RegistryRoot, registryRoot},
    {Type::ChildEntries, childEntries},
    {Type::EntryIdentity, entryIdentity},
    {Type::EntryConformsTo, entryConformsTo},
    {Type::EntryProperties, entryProperties},
    {Type::EntryProperty, entryProperty},
    {Type::OpenConnection, openConnection},
    {Type::CloseConnection, closeConnection},
    {Type::CallMethod, callMethod},
    {Type::MapMemory, mapMemory},
    {Type::UnmapMemory, unmapMemory},
    {Type::AddMatchingNotification, addMatchingNotification},
    {Type::AddInterestNotification, addInterestNotification},
    {Type::MachineControl, machineControl},
};

// The program's messages its session takes itself, before the table (ServerSession).
constexpr Type kServedBySession[] = {Type::MemoryFile, Type::MemoryReply};

// Each message type a program may send is served exactly once, by a row or by the session: a type added to the wire
// without a handler stops the build.
consteval bool everyTypeServedOnce()
{
    // The loop walks the numbers and not the names, so the program's types must be numbered
    // without gaps from MemoryFile to LastFromProgram: an unused number in between counts as
    // unserved. A type added past the end is checked only once LastFromProgram covers it.
    for (auto type = uint16_t(Type::MemoryFile); type <= uint16_t(Type::LastFromProgram); ++type) {
        int servers = 0;
        for (const Handler& handler : kHandlers)
            servers += uint16_t(handler.type) == type ? 1 : 0;
        for (Type served : kServedBySession)
            servers += uint16_t(served) == type ? 1 : 0;
        // 0 means that nobody serves the type. 2 means a second row, which serveCall() would never
        // reach because it stops at the first match, or a row for a type that the session takes
        // itself.
        if (servers != 1)
            return false;
    }
    return true;
}
static_assert(everyTypeServedOnce(), "a program's message type has no handler, or more than one");

}  // namespace

CallReply serveCall(Type type, Decoder& in, const CallContext& context)
{
    for (const Handler& handler : kHandlers)
        if (handler.type == type)
            return handler.serve(in, context);
    // Reached by a type without a row, which includes MemoryFile and MemoryReply should they be
    // passed here. The caller gets the same empty reply as for malformed arguments.
    return std::nullopt;
}

}  // namespace KernelHostTransport
