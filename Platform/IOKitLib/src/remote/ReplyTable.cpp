// Requests waiting for their replies.
#include "ReplyTable.h"

namespace IOKitLib::Wire {

// Pairs replies with blocked callers through one locked map: open() adds an empty slot, fulfill()
// fills it and wakes the waiters, and wait() takes the reply out and removes the slot.
std::optional<uint64_t> ReplyTable::open()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_closed)
        return std::nullopt;
    uint64_t id = m_next++;
    m_waiting.emplace(id, std::nullopt);
    return id;
}

// The id must still have its slot, since at() throws otherwise. A reply that arrived before
// close() is still returned.
std::optional<Message> ReplyTable::wait(uint64_t id, std::optional<std::chrono::milliseconds> timeout)
{
    std::unique_lock<std::mutex> guard(m_lock);
    auto answered = [&] { return m_closed || m_waiting.at(id).has_value(); };
    if (timeout)
        m_changed.wait_for(guard, *timeout, answered);
    else
        m_changed.wait(guard, answered);
    std::optional<Message> reply = std::move(m_waiting.at(id));
    m_waiting.erase(id);
    return reply;
}

bool ReplyTable::fulfill(Message reply)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_waiting.find(reply.id);
    // Refuses a late reply, whose slot wait() or forget() removed, and a second reply to a filled
    // slot.
    if (found == m_waiting.end() || found->second)
        return false;
    found->second = std::move(reply);
    m_changed.notify_all();
    return true;
}

void ReplyTable::close()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_closed = true;
    m_changed.notify_all();
}

void ReplyTable::forget(uint64_t id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_waiting.erase(id);
}

}  // namespace IOKitLib::Wire
