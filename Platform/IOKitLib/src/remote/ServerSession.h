// One program served by the kernel host: its connection, its task (the peer's credentials), the names it holds
// and its notifications. Calls run on a few threads of the session, so that a method that sleeps holds up only
// its caller; events go out through a bounded queue, so that a program that stops reading never blocks the kernel.
#pragma once

#include "MessageSocket.h"
#include "RemoteTaskMemory.h"

#include <IOKitLib/Transport.h>
#include <Kernel/Task.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace IOKitLib {

class EmbeddedTransport;

class ServerSession {
public:
    // Starts serving a connected socket; `fd` is taken over.
    explicit ServerSession(int fd);
    // Ends the connection (when not ended yet) and waits until the task has died and everything is let go.
    ~ServerSession();
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    // Ends the connection; the session winds down on its own thread.
    void end() { m_socket->shutdown(); }
    bool finished() const { return m_finished.load(); }
    // Frees what ended sessions left for late deliveries; once no notification can be delivered any more.
    static void releaseRetired();

private:
    void readLoop();
    bool accept(Wire::Message message);
    void runCalls();
    void sendEvents();
    void queueEvent(Event event);
    // Returns once the events queued so far went out, so that a reply never overtakes the events of its call.
    void flushEvents();
    void windDown();
    // One call of the program: the reply's payload, or nothing when the call is malformed.
    std::optional<std::vector<uint8_t>> serve(const Wire::Message& call);

    std::shared_ptr<Wire::MessageSocket> m_socket;
    pid_t m_pid = 0;
    uid_t m_uid = 0;
    std::shared_ptr<RemoteTaskMemory> m_memory;
    task_t m_task = nullptr;
    std::unique_ptr<EmbeddedTransport> m_transport;

    std::mutex m_callLock;
    std::condition_variable m_callsChanged;
    std::deque<Wire::Message> m_calls;
    std::vector<std::thread> m_workers;
    unsigned m_idleWorkers = 0;
    bool m_stopping = false;

    std::mutex m_eventLock;
    std::condition_variable m_eventsChanged;
    std::deque<Event> m_events;
    uint64_t m_dropped = 0;
    uint64_t m_eventsQueued = 0;
    uint64_t m_eventsSent = 0;
    bool m_eventsStopping = false;
    std::thread m_eventWriter;

    std::atomic<bool> m_finished{false};
    std::thread m_reader;
};

}  // namespace IOKitLib
