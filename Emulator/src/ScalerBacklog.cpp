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
        if (writing && due.fillsOnly())
            writeAround(due, lines);
        else
            write(due);
        return true;
    });
}

// A clear about to be written over in part (a frame moved into a cleared buffer) is written only where the move
// leaves it showing. The driver clears each of a play's buffers before it starts, and the first frames moved into
// them brought each whole clear due at once, under the box's lock: 11 to 17 ms a 1080 buffer on a busy computer,
// eight of them as the play began, which made the box's clock late enough to drop the play's first frames.
void ScalerBacklog::writeAround(const ScalerRequest& fill, const MemoryLines& overwritten)
{
    const MemoryLines written = fill.writtenBytes();
    if (overwritten.count != 1 || written.stride == 0) {
        write(fill);
        return;
    }
    // The fill's lines that lie wholly inside the move: from `first` up to `end`.
    const uint64_t moveEnd = overwritten.end();
    const uint64_t first = overwritten.start <= written.start
                               ? 0
                               : (overwritten.start - written.start + written.stride - 1) / written.stride;
    const uint64_t end = moveEnd < written.start + written.lineBytes
                             ? 0
                             : std::min(written.count, (moveEnd - written.start - written.lineBytes) / written.stride + 1);
    if (first >= end) {
        write(fill);
        return;
    }
    ScalerRequest above = fill, below = fill;
    above.destinationLines = int(first);
    below.destinationLines = fill.destinationLines - int(end);
    below.destinationAddress = uint32_t(written.start + end * written.stride);
    if (above.destinationLines > 0)
        write(above);
    if (below.destinationLines > 0)
        write(below);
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
