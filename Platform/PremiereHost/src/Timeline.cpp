// The sequence's format and its segment tree.
#include "Timeline.h"

#include <algorithm>
#include <cstdio>

namespace PremiereHost {

// Keeps the one sequence of the process, converts its times to frame numbers and stores its
// segment tree. Segments name their root node by id and nodes name their inputs and operators the
// same way, so the tree is walked by repeated lookups. One mutex covers nodes and segments, and
// lookups hand out copies that stay valid after it is released. The format fields are outside that
// lock and should be set before addDefaultTreeIfEmpty copies them into the tree.
Timeline& Timeline::shared()
{
    static Timeline timeline;
    return timeline;
}

PlayerTime Timeline::ticksPerFrame() const
{
    // Multiplying first keeps the result whole: 30000/1001 gives 8475667200 ticks. A zero rate
    // gives 0, which frameAt checks before dividing.
    return timebaseRate ? kPlayerTicksPerSecond * PlayerTime(timebaseSampleSize) / PlayerTime(timebaseRate) : 0;
}

int64_t Timeline::frameAt(PlayerTime time) const
{
    PlayerTime tpf = ticksPerFrame();
    // Times at or before zero show frame 0. Within a frame the division rounds down: 59329670400 /
    // 8475667200 is frame 7, and so is each tick up to frame 8.
    int64_t frame = (tpf > 0 && time > 0) ? time / tpf : 0;
    // A movie of 10 frames asked for frame 30 gives 9; the inner max keeps the result at 0 when
    // there are no frames.
    return moviePath.empty() ? frame : std::min(frame, std::max<int64_t>(frameCount - 1, 0));
}

void Timeline::addNode(uint32_t id, TimelineNode node)
{
    std::lock_guard lock(m_mutex);
    // An id already in use has its node replaced, links included.
    m_nodes[id] = std::move(node);
}

bool Timeline::addInput(uint32_t parent, uint32_t child, bool asOperator)
{
    std::lock_guard lock(m_mutex);
    auto it = m_nodes.find(parent);
    // Both nodes must have been added before they are linked; otherwise nothing changes. Children
    // keep the order they were added in, and duplicates are kept.
    if (it == m_nodes.end() || !m_nodes.count(child))
        return false;
    (asOperator ? it->second.operators : it->second.inputs).push_back(child);
    return true;
}

void Timeline::addSegment(TimelineSegment segment)
{
    std::lock_guard lock(m_mutex);
    m_segments.push_back(std::move(segment));
}

void Timeline::addDefaultTreeIfEmpty()
{
    {
        // The lock is held in short blocks because addNode and addSegment below take the same
        // mutex, which cannot be locked twice by one thread.
        std::lock_guard lock(m_mutex);
        if (!m_segments.empty())
            return;
    }
    uint32_t base = 1;
    {
        std::lock_guard lock(m_mutex);
        // Starts above the highest id in use, so the three new nodes replace none: ids 1, 2 and 3
        // in an empty tree, 6, 7 and 8 after a node 5.
        if (!m_nodes.empty())
            base = m_nodes.rbegin()->first + 1;
    }
    char rate[32];
    // Six significant digits turn 30000/1001 into 29.97 and 25/1 into 25.
    snprintf(rate, sizeof rate, "%.6g", double(timebaseRate) / double(timebaseSampleSize ? timebaseSampleSize : 1));
    TimelineNode media{"RenderableNodeMediaImpl",
                       {{"MediaNode::StreamFrameWidth", std::to_string(width)},
                        {"MediaNode::StreamFrameHeight", std::to_string(height)},
                        {"MediaNode::StreamPixelAspectRatioNum", std::to_string(pixelAspectNum)},
                        {"MediaNode::StreamPixelAspectRatioDen", std::to_string(pixelAspectDen)},
                        {"MediaNode::StreamFrameRate", rate},
                        {"MediaNode::ClipSpeed", "1.0"},
                        {"MediaNode::StreamFrameVidSubType", moviePath.empty() ? "pattern" : "movie"},
                        {"MediaNode::MediaInstanceString", moviePath.empty() ? "pattern" : moviePath},
                        {"MediaNode::ClipID", "1"},
                        {"MediaNode::MediaIsOffline", "0"}},
                       {},
                       {}};
    // The chain runs from compositor to clip to media, and the segment comes last, so whoever
    // finds the segment also finds its nodes.
    addNode(base, TimelineNode{"RenderableNodeCompositorImpl", {}, {base + 1}, {}});
    addNode(base + 1, TimelineNode{"RenderableNodeClipImpl", {}, {base + 2}, {}});
    addNode(base + 2, std::move(media));
    addSegment({timelineID, 0, duration(), 0, "segment-1", base});
}

std::vector<TimelineSegment> Timeline::segments(uint32_t id) const
{
    std::lock_guard lock(m_mutex);
    std::vector<TimelineSegment> out;
    std::copy_if(m_segments.begin(), m_segments.end(), std::back_inserter(out),
                 [id](const TimelineSegment& s) { return s.timelineID == id; });
    return out;
}

bool Timeline::node(uint32_t id, TimelineNode& out) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_nodes.find(id);
    if (it == m_nodes.end())
        return false;
    // The caller's node is written only on success.
    out = it->second;
    return true;
}

bool Timeline::nodeForKey(const std::string& key, uint32_t& id) const
{
    std::lock_guard lock(m_mutex);
    // The first segment added with this key wins, whichever timeline it belongs to.
    for (const TimelineSegment& s : m_segments)
        if (s.key == key) {
            id = s.node;
            return true;
        }
    return false;
}

}  // namespace PremiereHost
