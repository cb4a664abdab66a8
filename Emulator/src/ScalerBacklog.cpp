// Passes of the scaler written when their pixels are needed, or dropped when overwritten unseen.
#include "ScalerBacklog.h"

#include <algorithm>

namespace Emulator {

namespace {

// More passes than a play keeps pictures in flight: the oldest is written rather than kept for ever.
constexpr size_t kMostDue = 32;

}  // namespace

ScalerBacklog::ScalerBacklog(BoardMemory& memory, const Log& log) : m_memory(memory), m_log(log)
{
    m_memory.setLateWrites(this);
}

ScalerBacklog::~ScalerBacklog()
{
    m_memory.setLateWrites(nullptr);
}

void ScalerBacklog::write(const ScalerRequest& request)
{
    ScalerPass(request, m_memory, m_log).write();
}

void ScalerBacklog::finish(const ScalerRequest& request)
{
    if (!m_deferring) {
        write(request);
        return;
    }
    const MemoryLines reads = request.readBytes(), writes = request.writtenBytes();
    std::erase_if(m_due, [&](const ScalerRequest& due) {
        const MemoryLines dueWrites = due.writtenBytes();
        const bool before = dueWrites.overlaps(reads) || due.readBytes().overlaps(writes);
        if (!before && !dueWrites.overlaps(writes))
            return false;
        // Overwritten entirely before anything read it, the earlier pass never shows.
        if (before || !writes.covers(dueWrites))
            write(due);
        return true;
    });
    if (m_due.size() == kMostDue) {
        write(m_due.front());
        m_due.erase(m_due.begin());
    }
    m_due.push_back(request);
}

void ScalerBacklog::settle(const MemoryLines& lines, bool writing)
{
    std::erase_if(m_due, [&](const ScalerRequest& due) {
        if (!due.writtenBytes().overlaps(lines) && !(writing && due.readBytes().overlaps(lines)))
            return false;
        write(due);
        return true;
    });
}

void ScalerBacklog::settleAll()
{
    for (const ScalerRequest& due : m_due)
        write(due);
    m_due.clear();
}

void ScalerBacklog::stopDeferring()
{
    settleAll();
    m_deferring = false;
}

}  // namespace Emulator
