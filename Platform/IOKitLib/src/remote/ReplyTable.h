// Requests that wait for their reply on a socket whose reader runs on another thread: each gets an id, the
// reader hands each reply to its waiter, and the end of the connection fails every waiter.
#pragma once

#include "MessageSocket.h"

#include <chrono>
#include <condition_variable>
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
    // Gives a reply to its waiter; false when no request of that id waits.
    bool fulfill(Message reply);
    // Fails every waiter, now and later.
    void close();
    void forget(uint64_t id);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<uint64_t, std::optional<Message>> m_waiting;
    uint64_t m_next = 1;
    bool m_closed = false;
};

}  // namespace IOKitLib::Wire
