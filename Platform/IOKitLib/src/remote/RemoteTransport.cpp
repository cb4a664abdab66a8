// The remote transport: calls to the kernel host daemon, its events, and the program's memory served to it.
#include "RemoteTransport.h"

#include <IOKit/IOKitKeys.h>
#include <IOKit/IOMessage.h>
#include <IOKit/IOReturn.h>
#include <Kernel/TaskMemory.h>
#include <Machine/Clock.h>
#include <Machine/RealTimeScheduling.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace IOKitLib {

namespace {

using Wire::Decoder;
using Wire::Encoder;
using Wire::Type;

// A kernel host gets this program's memory: its socket must be the administrator's or this program's effective
// user's, so that nobody with fewer rights can have put it there.
bool isTrustedSocket(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return true;  // connect() tells what is missing
    return S_ISSOCK(status.st_mode) && (status.st_uid == 0 || status.st_uid == ::geteuid());
}

int connectTo(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return -1;
    if (!isTrustedSocket(path)) {
        errno = EPERM;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        int failure = errno;
        ::close(fd);
        fd = -1;
        errno = failure;
    }
    return fd;
}

// A daemon started a moment before the program ("kernelhostd &", then the program) may not listen yet: a missing or
// unanswered socket is tried again for a short while before the program is told.
constexpr std::chrono::milliseconds kDaemonStartPatience{2000};
constexpr std::chrono::milliseconds kDaemonStartRetry{20};

int connectToStartingDaemon(const std::string& path)
{
    const auto end = std::chrono::steady_clock::now() + kDaemonStartPatience;
    for (;;) {
        int fd = connectTo(path);
        if (fd >= 0 || (errno != ENOENT && errno != ECONNREFUSED) || std::chrono::steady_clock::now() >= end)
            return fd;
        std::this_thread::sleep_for(kDaemonStartRetry);
    }
}

// How often the reader thread looks whether calls stopped waiting, so that calls never need to wake it.
constexpr std::chrono::milliseconds kIdleRecheck{5};

bool isMatchingType(const std::string& type)
{
    return type != kIOTerminatedNotification;
}

}  // namespace

RemoteTransport::RemoteTransport(const std::string& path) : m_path(path), m_socket(connectToStartingDaemon(path))
{
    if (m_socket.fd() < 0) {
        std::fprintf(stderr, "IOKit: no kernel host answers at %s: %s\n", path.c_str(), std::strerror(errno));
        m_replies.close();
        return;
    }
    // The kernel host gets this program's memory: it must run with at least this program's rights, as the
    // administrator or as this program's effective user (never the real user of a set-user-ID program).
    pid_t host = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    if (!m_socket.peerCredentials(host, uid, gid) || (uid != 0 && uid != ::geteuid())) {
        std::fprintf(stderr, "IOKit: the kernel host at %s runs as user %u; not using it\n", path.c_str(),
                     unsigned(uid));
        m_socket.shutdown();
        m_replies.close();
        return;
    }
    // The kernel reaches this program's memory through its memory file, which only this program can open; without
    // it (a program that changed its user, say) the memory travels on the socket.
    Wire::File memory(::open("/proc/self/mem", O_RDWR | O_CLOEXEC));
    if (memory.get() >= 0)
        m_socket.send(Type::MemoryFile, 0, {}, memory.get());
    // Detached, so that a reader that ended with the daemon is no thread left to join; the end says when it is done.
    m_readerRunning = true;
    std::thread([this] {
        readLoop();
        std::lock_guard<std::mutex> guard(m_readerLock);
        m_readerRunning = false;
        m_readerEnded.notify_all();
    }).detach();
}

RemoteTransport::~RemoteTransport()
{
    m_socket.shutdown();
    std::unique_lock<std::mutex> guard(m_readerLock);
    m_readerEnded.wait(guard, [this] { return !m_readerRunning; });
}

void RemoteTransport::setEventHandler(EventHandler handler)
{
    std::lock_guard<std::mutex> guard(m_eventLock);
    m_handler = std::move(handler);
}

int32_t RemoteTransport::roundTrip(Type type, const Encoder& request, const std::function<void(Decoder&)>& outputs)
{
    std::optional<uint64_t> id = m_replies.open();
    if (!id)
        return kIOReturnNotResponding;
    if (!m_socket.send(type, *id, request.data())) {
        m_replies.forget(*id);
        return kIOReturnNotResponding;
    }
    std::optional<Wire::Message> answer = m_replies.waitReading(*id, [this] { return readOne(); });
    if (!answer)
        return kIOReturnNotResponding;
    Decoder in(answer->payload);
    auto result = int32_t(in.u32());
    if (outputs)
        outputs(in);
    if (!in.finished()) {
        std::fprintf(stderr, "IOKit: the kernel host at %s answered with a malformed reply\n", m_path.c_str());
        m_socket.shutdown();
        return kIOReturnIPCError;
    }
    return result;
}

void RemoteTransport::releaseObject(KernelObject object)
{
    {
        std::lock_guard<std::mutex> guard(m_eventLock);
        if (auto watch = m_watches.find(object); watch != m_watches.end()) {
            m_seen.erase(watch->second.sink);
            m_watches.erase(watch);
        }
    }
    m_socket.send(Type::Release, 0, Encoder().u64(object).data());
}

int32_t RemoteTransport::controlMachine(const MachineRequest& request, int32_t& result)
{
    if (request.arguments.size() > MachineRequest::kMaxArguments)
        return kIOReturnBadArgument;
    Encoder call;
    call.u32(request.kind).u32(uint32_t(request.arguments.size()));
    for (int32_t argument : request.arguments)
        call.u32(uint32_t(argument));
    call.string(request.name);
    return roundTrip(Type::MachineControl, call, [&](Decoder& in) { result = int32_t(in.u32()); });
}

int32_t RemoteTransport::waitQuiet()
{
    return roundTrip(Type::WaitQuiet, Encoder());
}

int32_t RemoteTransport::matchingServices(const PropertyValue& matching, std::vector<KernelObject>& services)
{
    return roundTrip(Type::MatchingServices, Encoder().value(matching), [&](Decoder& in) { services = in.objects(); });
}

int32_t RemoteTransport::registryRoot(KernelObject& root)
{
    return roundTrip(Type::RegistryRoot, Encoder(), [&](Decoder& in) { root = in.u64(); });
}

int32_t RemoteTransport::childEntries(KernelObject entry, std::vector<KernelObject>& children)
{
    return roundTrip(Type::ChildEntries, Encoder().u64(entry), [&](Decoder& in) { children = in.objects(); });
}

int32_t RemoteTransport::entryIdentity(KernelObject entry, EntryIdentity& identity)
{
    return roundTrip(Type::EntryIdentity, Encoder().u64(entry), [&](Decoder& in) {
        identity.className = in.string();
        identity.name = in.string();
        identity.entryID = in.u64();
    });
}

int32_t RemoteTransport::entryConformsTo(KernelObject entry, const std::string& className, bool& conforms)
{
    return roundTrip(Type::EntryConformsTo, Encoder().u64(entry).string(className),
                     [&](Decoder& in) { conforms = in.flag(); });
}

int32_t RemoteTransport::entryProperties(KernelObject entry, PropertyValue& properties)
{
    return roundTrip(Type::EntryProperties, Encoder().u64(entry), [&](Decoder& in) { properties = in.value(); });
}

int32_t RemoteTransport::entryProperty(KernelObject entry, const std::string& key, PropertyValue& value)
{
    return roundTrip(Type::EntryProperty, Encoder().u64(entry).string(key), [&](Decoder& in) { value = in.value(); });
}

int32_t RemoteTransport::openConnection(KernelObject service, TaskName task, uint32_t type, KernelObject& connection)
{
    return roundTrip(Type::OpenConnection, Encoder().u64(service).u64(task).u32(type),
                     [&](Decoder& in) { connection = in.u64(); });
}

int32_t RemoteTransport::closeConnection(KernelObject connection)
{
    return roundTrip(Type::CloseConnection, Encoder().u64(connection));
}

int32_t RemoteTransport::callMethod(KernelObject connection, const MethodCall& call, MethodReply& reply)
{
    // Every structure goes by its address here, as the kernel names structures: the kernel host reads the input
    // and writes the output through this program's memory while the call waits.
    MethodCall byAddress = call;
    if (!call.structureInput.empty()) {
        byAddress.structureInput.clear();
        byAddress.structureInputAddress = reinterpret_cast<uintptr_t>(call.structureInput.data());
        byAddress.structureInputAddressSize = call.structureInput.size();
    }
    bool inlineOutput = call.structureOutputCapacity && !call.structureOutputAddress;
    if (inlineOutput) {
        reply.structureOutput.resize(call.structureOutputCapacity);
        byAddress.structureOutputAddress = reinterpret_cast<uintptr_t>(reply.structureOutput.data());
    }
    MethodReply answer;
    int32_t result = roundTrip(Type::CallMethod, Encoder().u64(connection).call(byAddress),
                               [&](Decoder& in) { answer = in.reply(); });
    reply.scalarOutput = std::move(answer.scalarOutput);
    reply.structureOutputSize = std::min(answer.structureOutputSize, call.structureOutputCapacity);
    if (inlineOutput)
        reply.structureOutput.resize(reply.structureOutputSize);
    return result;
}

int32_t RemoteTransport::mapMemory(KernelObject connection, uint32_t type, TaskName task, uint32_t options,
                                   uint64_t& address, uint64_t& size)
{
    return roundTrip(Type::MapMemory, Encoder().u64(connection).u32(type).u64(task).u32(options), [&](Decoder& in) {
        address = in.u64();
        size = in.u64();
    });
}

int32_t RemoteTransport::unmapMemory(KernelObject connection, uint32_t type, TaskName task, uint64_t address)
{
    return roundTrip(Type::UnmapMemory, Encoder().u64(connection).u32(type).u64(task).u64(address));
}

int32_t RemoteTransport::addMatchingNotification(const std::string& type, const PropertyValue& matching,
                                                 uint64_t sink, KernelObject& notification)
{
    if (isMatchingType(type)) {
        std::lock_guard<std::mutex> guard(m_eventLock);
        m_seen.emplace(sink, std::set<KernelObject>{});
    }
    int32_t result = roundTrip(Type::AddMatchingNotification, Encoder().string(type).value(matching).u64(sink),
                               [&](Decoder& in) { notification = in.u64(); });
    std::lock_guard<std::mutex> guard(m_eventLock);
    if (result == kIOReturnSuccess)
        m_watches.emplace(notification, Watch{sink, type, matching});
    else
        m_seen.erase(sink);
    return result;
}

int32_t RemoteTransport::addInterestNotification(KernelObject service, const std::string& type, uint64_t sink,
                                                 KernelObject& notification)
{
    int32_t result = roundTrip(Type::AddInterestNotification, Encoder().u64(service).string(type).u64(sink),
                               [&](Decoder& in) { notification = in.u64(); });
    if (result == kIOReturnSuccess) {
        std::lock_guard<std::mutex> guard(m_eventLock);
        m_watches.emplace(notification, Watch{sink, {}, {}});
    }
    return result;
}

void RemoteTransport::readLoop()
{
    // The kernel's side of this program: its events (a frame done) and the kernel's reads of its memory (a frame to
    // send) pass here, on the way between the box and the program's time-constraint threads.
    Machine::followClockPriority(Machine::RealTimeScheduling::kKernelServicePriority);
    while (!m_replies.isClosed()) {
        // While no call waits: wait for the daemon without reading, so that a call that starts meanwhile reads its
        // own reply; a call's waiter reads everything that comes until its reply.
        if (!m_replies.takeIdleReader(kIdleRecheck))
            continue;
        m_replies.releaseReader();
        m_socket.waitReadable(-1);
        if (!m_replies.takeIdleReader(std::chrono::milliseconds(0)))
            continue;
        bool open = !m_socket.waitReadable(0) || readOne();
        m_replies.releaseReader();
        if (!open)
            break;
    }
    lost();
}

bool RemoteTransport::readOne()
{
    Wire::Message message;
    if (!m_socket.receive(message, Type::Reply, Type::LastFromHost)) {
        m_socket.shutdown();
        return false;
    }
    if (message.type == Type::Reply) {
        m_replies.fulfill(std::move(message));
    } else if (message.type == Type::Event) {
        Decoder in(message.payload);
        Event event = in.event();
        if (!in.finished()) {
            m_socket.shutdown();
            return false;
        }
        deliver(std::move(event));
    } else {
        serveMemory(message);
    }
    return true;
}

void RemoteTransport::deliver(Event event)
{
    EventHandler handler;
    {
        std::lock_guard<std::mutex> guard(m_eventLock);
        handler = m_handler;
        // A matching sink's service is one to end with the daemon; a terminated one's is gone already.
        if (auto seen = m_seen.find(event.sink); seen != m_seen.end() && event.kind == Event::Kind::Service)
            seen->second.insert(event.service);
        else if (event.kind == Event::Kind::Service)
            for (auto& [sink, services] : m_seen)
                services.erase(event.service);
    }
    if (handler)
        handler(std::move(event));
    else if (event.service)
        releaseObject(event.service);
}

bool RemoteTransport::reply(uint64_t id, const Encoder& answer, int file)
{
    return m_socket.send(Type::MemoryReply, id, answer.data(), file);
}

void RemoteTransport::serveMemory(const Wire::Message& request)
{
    Decoder in(request.payload);
    uint64_t address = in.u64();
    Kernel::TaskMemory& memory = *Kernel::processMemory();
    switch (request.type) {
    case Type::MemoryRead: {
        uint64_t length = in.u64();
        if (!in.finished() || length > Wire::kMemoryChunk)
            break;
        std::vector<uint8_t> bytes(length);
        bool ok = memory.read(address, bytes.data(), length);
        reply(request.id, ok ? Encoder().u8(1).bytes(bytes) : Encoder().u8(0).bytes(nullptr, 0));
        return;
    }
    case Type::MemoryWrite: {
        std::vector<uint8_t> bytes = in.bytes();
        if (in.finished())
            reply(request.id, Encoder().u8(memory.write(address, bytes.data(), bytes.size())));
        return;
    }
    case Type::MemoryIsMapped: {
        uint64_t length = in.u64();
        if (in.finished())
            reply(request.id, Encoder().u8(memory.isMapped(address, length)));
        return;
    }
    case Type::MemoryDescribeMappings: {
        uint64_t length = in.u64();
        bool forWrite = in.flag();
        if (in.finished())
            reply(request.id, Encoder().string(memory.describeMappings(address, length, forWrite)));
        return;
    }
    case Type::MemoryMapShared: {
        uint64_t length = in.u64();
        bool readOnly = in.flag();
        if (!in.finished())
            break;
        uint64_t mapped = memory.mapShared(request.file.get(), address, length, readOnly);
        if (mapped) {
            std::lock_guard<std::mutex> guard(m_mappingLock);
            m_mappings[mapped] = length;
        }
        reply(request.id, Encoder().u64(mapped));
        return;
    }
    case Type::MemoryUnmapShared: {
        uint64_t length = in.u64();
        std::lock_guard<std::mutex> guard(m_mappingLock);
        // Only what the kernel mapped here goes, never the program's own memory.
        auto found = m_mappings.find(address);
        bool ours = in.finished() && found != m_mappings.end() && found->second == length;
        if (ours) {
            memory.unmapShared(address, length);
            m_mappings.erase(found);
        }
        reply(request.id, Encoder().u8(ours));
        return;
    }
    default:
        break;
    }
    m_socket.shutdown();
}

void RemoteTransport::lost()
{
    m_socket.shutdown();
    m_replies.close();
    std::fprintf(stderr, "IOKit: the kernel host at %s went away\n", m_path.c_str());
    // What the program watched ends: interest notifications hear of the termination, terminated notifications
    // get the services that matching notifications of the same table had reported.
    std::vector<Event> endings;
    {
        std::lock_guard<std::mutex> guard(m_eventLock);
        for (const auto& [name, watch] : m_watches) {
            if (watch.type.empty()) {
                Event event;
                event.kind = Event::Kind::Interest;
                event.sink = watch.sink;
                event.messageType = kIOMessageServiceIsTerminated;
                endings.push_back(std::move(event));
                continue;
            }
            if (isMatchingType(watch.type))
                continue;
            std::set<KernelObject> gone;
            for (const auto& [other, reported] : m_watches)
                if (!reported.type.empty() && isMatchingType(reported.type) && reported.matching == watch.matching)
                    gone.insert(m_seen[reported.sink].begin(), m_seen[reported.sink].end());
            for (KernelObject service : gone) {
                Event event;
                event.sink = watch.sink;
                event.service = service;
                endings.push_back(std::move(event));
            }
        }
        m_seen.clear();
    }
    for (Event& event : endings)
        deliver(std::move(event));
}

}  // namespace IOKitLib
