// One program served by the kernel host.
#include "ServerSession.h"

#include "CallHandlers.h"
#include "EmbeddedTransport.h"

#include <IOKit/IOLib.h>
#include <IOKitWire/WireDecoder.h>
#include <IOKitWire/WireEncoder.h>
#include <Machine/Clock.h>
#include <Machine/RealTimeScheduling.h>

#include <fstream>

#include <unistd.h>

namespace KernelHostTransport {

namespace {

using Wire::Decoder;
using Wire::Encoder;
using Wire::Type;

// Calls of one program that may run at once (methods may sleep), and that may wait beyond those: a program
// that sends more without waiting for its replies floods the kernel host and loses its connection.
constexpr size_t kMaxWorkers = 8;
constexpr size_t kMaxQueuedCalls = 64;
// Events waiting for a program that does not read them; beyond, new ones are dropped.
constexpr size_t kMaxQueuedEvents = 1024;
// A reply or event that cannot go out for this long means the program stopped reading its socket.
constexpr int kSendTimeoutSeconds = 5;
// A call that runs this long on the reading thread gets the reading taken over by another thread; the watch rests
// after this many checks without a call.
constexpr std::chrono::milliseconds kLongCall{2};
constexpr unsigned kChecksBeforeRest = 50;

std::mutex& retiredLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<std::unique_ptr<EmbeddedTransport>>& retired()
{
    static std::vector<std::unique_ptr<EmbeddedTransport>> transports;
    return transports;
}

std::string processName(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    // The program chooses its own name: it stays one printable word in the kernel log.
    for (char& c : name)
        if (c < 0x21 || c > 0x7E)
            c = '?';
    return name.empty() ? "unknown" : name;
}

}  // namespace

ServerSession::ServerSession(int fd) : m_socket(std::make_shared<Wire::MessageSocket>(fd))
{
    gid_t gid = 0;
    bool known = m_socket->peerCredentials(m_pid, m_uid, gid);
    m_socket->setSendTimeout(kSendTimeoutSeconds);
    m_memory = std::make_shared<RemoteTaskMemory>(m_socket, m_pid);
    // The task's credentials are the socket's peer's, whatever the program says.
    m_task = task::create({m_uid, gid, m_pid, processName(m_pid)}, m_memory);
    m_transport = std::make_unique<EmbeddedTransport>(m_task);
    m_transport->setEventHandler([this](Event event) { queueEvent(std::move(event)); });
    // A user's own kernel host serves that user and the administrator alone, whatever mode its socket was given.
    bool admitted = geteuid() == 0 || m_uid == geteuid() || m_uid == 0;
    if (known && !admitted)
        IOLog("kernel host: refusing %s[%d]: it runs as user %u, not as this kernel host's user\n",
              m_task->credentials().name.c_str(), int(m_pid), unsigned(m_uid));
    if (!known || !admitted)
        m_socket->shutdown();
    m_eventWriter = std::thread([this] { sendEvents(); });
    m_memory->setBeforeRequest([this] {
        std::lock_guard<std::mutex> guard(m_callLock);
        handOverReading();
    });
    m_supervisor = std::thread([this] { superviseCalls(); });
}

ServerSession::~ServerSession()
{
    end();
    m_supervisor.join();
}

void ServerSession::superviseCalls()
{
    std::unique_lock<std::mutex> guard(m_callLock);
    ensureWorker();
    m_callsChanged.notify_one();
    unsigned quietChecks = 0;
    while (!m_ended) {
        if (quietChecks >= kChecksBeforeRest) {
            m_supervisorParked = true;
            m_readingChanged.wait(guard, [this] { return m_ended || m_readerInCall; });
            m_supervisorParked = false;
            quietChecks = 0;
            continue;
        }
        bool inCall = m_readerInCall;
        uint64_t started = m_readerCalls;
        m_readingChanged.wait_for(guard, kLongCall, [this] { return m_ended; });
        // The same call still runs on the reading thread: calls behind it must not wait for it.
        if (inCall && m_readerInCall && m_readerCalls == started)
            handOverReading();
        quietChecks = m_readerCalls == started && !m_readerInCall ? quietChecks + 1 : 0;
    }
    guard.unlock();
    windDown();
    m_finished = true;
}

void ServerSession::ensureWorker()
{
    if (m_idleWorkers == 0 && m_workers.size() < kMaxWorkers + 1 && !m_stopping) {
        ++m_idleWorkers;
        m_workers.emplace_back([this] { runWorker(); });
    }
}

void ServerSession::handOverReading()
{
    if (!m_readerInCall)
        return;
    m_readerInCall = false;
    ++m_readerGeneration;
    m_readerWanted = true;
    ensureWorker();
    m_callsChanged.notify_one();
}

void ServerSession::runWorker()
{
    // A program's call to the box passes here as a system call would: its service must not wait behind ordinary
    // work, whatever the program's own priority.
    Machine::followClockPriority(Machine::RealTimeScheduling::kKernelServicePriority);
    std::unique_lock<std::mutex> guard(m_callLock);
    for (;;) {
        m_callsChanged.wait(guard, [this] { return m_stopping || m_readerWanted || !m_calls.empty(); });
        if (m_stopping)
            return;
        --m_idleWorkers;
        if (m_readerWanted) {
            m_readerWanted = false;
            uint64_t generation = m_readerGeneration;
            guard.unlock();
            readAsLeader(generation);
            guard.lock();
        } else {
            Wire::Message call = std::move(m_calls.front());
            m_calls.pop_front();
            ++m_running;
            guard.unlock();
            runCall(call);
            guard.lock();
            --m_running;
        }
        ++m_idleWorkers;
    }
}

void ServerSession::readAsLeader(uint64_t generation)
{
    Wire::Message message;
    while (m_socket->receive(message, Type::MemoryFile, Type::LastFromProgram)) {
        Accepted accepted = accept(message);
        if (accepted == Accepted::Malformed) {
            IOLog("kernel host: closing the connection of %s[%d]: it sent a malformed message\n",
                  m_task->credentials().name.c_str(), int(m_pid));
            break;
        }
        if (accepted == Accepted::RunHere) {
            runCall(message);
            std::lock_guard<std::mutex> guard(m_callLock);
            --m_running;
            if (!m_calls.empty()) {
                ensureWorker();
                m_callsChanged.notify_one();
            }
            // Another thread reads now: this one serves queued calls.
            if (generation != m_readerGeneration)
                return;
            m_readerInCall = false;
        }
        message = {};
    }
    m_socket->shutdown();
    std::lock_guard<std::mutex> guard(m_callLock);
    m_ended = true;
    m_readingChanged.notify_all();
}

ServerSession::Accepted ServerSession::accept(Wire::Message& message)
{
    if (message.type == Type::MemoryFile) {
        // A file that is not the peer's own memory is not used; the memory then travels on the socket.
        if (message.file.get() < 0 || !message.payload.empty())
            return Accepted::Malformed;
        m_memory->adoptMemoryFile(std::move(message.file));
        return Accepted::Handled;
    }
    if (message.file.get() >= 0)
        return Accepted::Malformed;
    if (message.type == Type::MemoryReply) {
        m_memory->takeReply(std::move(message));
        return Accepted::Handled;
    }
    std::lock_guard<std::mutex> guard(m_callLock);
    if (m_running < kMaxWorkers) {
        ++m_running;
        m_readerInCall = true;
        ++m_readerCalls;
        if (m_supervisorParked)
            m_readingChanged.notify_one();
        return Accepted::RunHere;
    }
    if (m_calls.size() >= kMaxQueuedCalls)
        return Accepted::Malformed;
    m_calls.push_back(std::move(message));
    return Accepted::Handled;
}

void ServerSession::runCall(const Wire::Message& call)
{
    Decoder in(call.payload);
    CallReply reply = serveCall(call.type, in, CallContext{*m_transport, m_uid == geteuid()});
    if (!reply) {
        IOLog("kernel host: closing the connection of %s[%d]: it sent a malformed call\n",
              m_task->credentials().name.c_str(), int(m_pid));
        m_socket->shutdown();
    } else if (call.type != Type::Release) {
        flushEvents();
        m_socket->send(Type::Reply, call.id, *reply);
    }
}

void ServerSession::queueEvent(Event event)
{
    std::lock_guard<std::mutex> guard(m_eventLock);
    if (!m_eventsStopping && m_events.size() < kMaxQueuedEvents) {
        m_events.push_back(std::move(event));
        ++m_eventsQueued;
        m_eventsChanged.notify_all();
        return;
    }
    if (m_dropped++ == 0)
        IOLog("kernel host: %s[%d] does not read its notifications; dropping them\n",
              m_task->credentials().name.c_str(), int(m_pid));
    if (event.service)
        m_transport->releaseObject(event.service);
}

void ServerSession::sendEvents()
{
    Machine::followClockPriority(Machine::RealTimeScheduling::kKernelServicePriority);
    std::unique_lock<std::mutex> guard(m_eventLock);
    for (;;) {
        m_eventsChanged.wait(guard, [this] { return m_eventsStopping || !m_events.empty(); });
        if (m_eventsStopping)
            return;
        Event event = std::move(m_events.front());
        m_events.pop_front();
        if (m_events.empty() && m_dropped) {
            IOLog("kernel host: %s[%d] reads its notifications again; %llu were dropped\n",
                  m_task->credentials().name.c_str(), int(m_pid), static_cast<unsigned long long>(m_dropped));
            m_dropped = 0;
        }
        guard.unlock();
        if (!m_socket->send(Type::Event, 0, Encoder().event(event).data()))
            m_socket->shutdown();
        guard.lock();
        ++m_eventsSent;
        m_eventsChanged.notify_all();
    }
}

void ServerSession::flushEvents()
{
    std::unique_lock<std::mutex> guard(m_eventLock);
    uint64_t queued = m_eventsQueued;
    m_eventsChanged.wait(guard, [&] { return m_eventsStopping || m_eventsSent >= queued; });
}

void ServerSession::windDown()
{
    m_socket->shutdown();
    m_memory->close();
    // The program's death: its connections close once (clientDied), its mappings and tokens go, its transfers
    // fail; calls still running inside the kernel return.
    m_task->kill();
    {
        std::lock_guard<std::mutex> guard(m_callLock);
        m_stopping = true;
        m_callsChanged.notify_all();
    }
    for (std::thread& worker : m_workers)
        worker.join();
    std::deque<Event> unsent;
    {
        std::lock_guard<std::mutex> guard(m_eventLock);
        m_eventsStopping = true;
        unsent.swap(m_events);
        m_eventsChanged.notify_all();
    }
    m_eventWriter.join();
    m_transport->setEventHandler({});
    for (const Event& event : unsent)
        if (event.service)
            m_transport->releaseObject(event.service);
    m_transport->releaseAll();
    // The kernel may still be inside a delivery to a notification just removed; the emptied transport stays
    // until the kernel host ends, so that such a delivery finds it.
    {
        std::lock_guard<std::mutex> guard(retiredLock());
        retired().push_back(std::move(m_transport));
    }
    m_task->release();
}

void ServerSession::releaseRetired()
{
    std::lock_guard<std::mutex> guard(retiredLock());
    retired().clear();
}

}  // namespace KernelHostTransport
