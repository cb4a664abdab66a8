// Requests waiting for their replies.
#include <IOKitWire/ReplyTable.h>

namespace IOKitLib::Wire {

// Pairs requests with replies through a map: open makes an empty entry, fulfill fills it, and the
// waiter takes the reply and erases the entry. A request must be opened before it is sent, since
// fulfill turns away a reply without an entry. m_lock guards all state, and m_reading marks the
// one thread that reads, be it a waiter or the idle reader.
std::optional<uint64_t> ReplyTable::open()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_closed)
        return std::nullopt;
    uint64_t id = m_next++;
    m_waiting.emplace(id, std::nullopt);
    return id;
}

std::optional<Message> ReplyTable::wait(uint64_t id, std::optional<std::chrono::milliseconds> timeout)
{
    std::unique_lock<std::mutex> guard(m_lock);
    auto answered = [&] { return m_closed || m_waiting.at(id).has_value(); };
    if (timeout)
        m_changed.wait_for(guard, *timeout, answered);
    else
        m_changed.wait(guard, answered);
    // A reply that came before the close is still returned; an unanswered entry gives nothing.
    // at() throws for an id without an entry, so an id can be waited for only once.
    std::optional<Message> reply = std::move(m_waiting.at(id));
    m_waiting.erase(id);
    return reply;
}

std::optional<Message> ReplyTable::waitReading(uint64_t id, const std::function<bool()>& readOne)
{
    std::unique_lock<std::mutex> guard(m_lock);
    auto answered = [&] { return m_closed || m_waiting.at(id).has_value(); };
    while (!answered()) {
        if (m_reading) {
            m_changed.wait(guard, [&] { return answered() || !m_reading; });
            continue;
        }
        m_reading = true;
        // The lock must be free while reading, since readOne passes replies to fulfill, which
        // takes it.
        guard.unlock();
        bool open = readOne();
        guard.lock();
        m_reading = false;
        if (!open) {
            m_closed = true;
            m_closedChanged.notify_all();
        }
        // Wakes every waiter: the message may have answered another one, and one still unanswered
        // has to take over the reading.
        m_changed.notify_all();
    }
    std::optional<Message> reply = std::move(m_waiting.at(id));
    m_waiting.erase(id);
    return reply;
}

bool ReplyTable::takeIdleReader(std::chrono::milliseconds recheck)
{
    std::unique_lock<std::mutex> guard(m_lock);
    // Nobody else wakes this wait but the end: a request that ends is seen at the next check, so that calls cost
    // the idle reader nothing.
    auto idle = [this] { return m_closed || (m_waiting.empty() && !m_reading); };
    if (!idle())
        m_closedChanged.wait_for(guard, recheck, idle);
    // idle() also holds for a closed table, hence the separate test. The role is taken under the
    // same lock, so no waiter can slip in between.
    if (m_closed || !idle())
        return false;
    m_reading = true;
    return true;
}

void ReplyTable::releaseReader()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_reading = false;
    m_changed.notify_all();
}

bool ReplyTable::isClosed()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_closed;
}

bool ReplyTable::fulfill(Message reply)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_waiting.find(reply.id);
    // A second reply to the same id is refused and the first one kept.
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
    m_closedChanged.notify_all();
}

void ReplyTable::forget(uint64_t id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_waiting.erase(id);
}

}  // namespace IOKitLib::Wire
