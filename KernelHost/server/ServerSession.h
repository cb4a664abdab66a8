// One program served by the kernel host: its connection, its task (the peer's credentials), the names it holds
// and its notifications. The thread that reads a call runs it, so that a call needs no hand-off between threads;
// when a call runs long or needs the program's memory over the socket, another thread takes over the reading,
// so that a method that sleeps holds up only its caller. Events go out through a bounded queue, so that a program
// that stops reading never blocks the kernel.
#pragma once

#include "IOKitNames.h"

#include "RemoteTaskMemory.h"

#include <IOKitLib/Transport.h>
#include <IOKitWire/MessageSocket.h>
#include <Kernel/Task.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace KernelHostTransport {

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
    enum class Accepted { Handled, RunHere, Malformed };

    // The session's first thread: watches the reading thread while it runs a call, then winds the session down.
    void superviseCalls();
    // A thread of the session: reads while it holds the reading role, else runs queued calls.
    void runWorker();
    // Reads and runs calls until the connection ends or the role goes to another thread (`generation` changed).
    void readAsLeader(uint64_t generation);
    Accepted accept(Wire::Message& message);
    void runCall(const Wire::Message& call);
    // The reading thread is inside a call: another thread takes over the reading. Under m_callLock.
    void handOverReading();
    // Starts a thread when none waits and the limit allows. Under m_callLock.
    void ensureWorker();
    void sendEvents();
    void queueEvent(Event event);
    // Returns once the events queued so far went out, so that a reply never overtakes the events of its call.
    void flushEvents();
    void windDown();

    std::shared_ptr<Wire::MessageSocket> m_socket;
    pid_t m_pid = 0;
    uid_t m_uid = 0;
    std::shared_ptr<RemoteTaskMemory> m_memory;
    task_t m_task = nullptr;
    std::unique_ptr<EmbeddedTransport> m_transport;

    std::mutex m_callLock;
    std::condition_variable m_callsChanged;
    std::condition_variable m_readingChanged;
    std::deque<Wire::Message> m_calls;
    std::vector<std::thread> m_workers;
    unsigned m_idleWorkers = 0;
    unsigned m_running = 0;                 // calls inside the kernel
    bool m_readerWanted = true;             // the reading role waits for a thread to take it
    uint64_t m_readerGeneration = 0;        // changes each time the role is taken from a thread inside a call
    bool m_readerInCall = false;            // the thread that holds the role runs a call
    uint64_t m_readerCalls = 0;             // calls that the reading thread started
    bool m_supervisorParked = false;
    bool m_ended = false;                   // the connection ended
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
    std::thread m_supervisor;
};

}  // namespace KernelHostTransport
