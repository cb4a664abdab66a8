// Requests that wait for their reply on a socket read by one thread at a time: each gets an id, the reading
// thread hands each reply to its waiter, and the end of the connection fails every waiter. A waiter may read
// itself while no other thread does, so that its reply needs no hand-off between threads.
#pragma once

#include <IOKitWire/MessageSocket.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace IOKitLib::Wire {

class ReplyTable {
public:
    // A new request id, or nothing once the table was closed.
    std::optional<uint64_t> open();
    // The reply to `id`; nothing when the table closed first or `timeout` passed (the id is then forgotten).
    std::optional<Message> wait(uint64_t id, std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // The reply to `id`, reading through `readOne` whenever no other thread reads; `readOne` reads one message
    // (handing replies to fulfill) and answers false at the end of the connection, which closes the table.
    std::optional<Message> waitReading(uint64_t id, const std::function<bool()>& readOne);
    // For a thread that reads only while no request waits: true (holding the reading role until releaseReader)
    // once no request is open and no other thread reads; false after `recheck`, or at once when `recheck` is zero
    // or the table is closed.
    bool takeIdleReader(std::chrono::milliseconds recheck);
    void releaseReader();
    bool isClosed();
    // Gives a reply to its waiter; false when no request of that id waits.
    bool fulfill(Message reply);
    // Fails every waiter, now and later.
    void close();
    void forget(uint64_t id);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::condition_variable m_closedChanged;
    std::map<uint64_t, std::optional<Message>> m_waiting;
    uint64_t m_next = 1;
    bool m_closed = false;
    bool m_reading = false;
};

}  // namespace IOKitLib::Wire
