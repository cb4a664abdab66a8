// The video segment suite: a timeline's segments and the nodes of their trees, for the plug-in to walk.
#include "SuiteTables.h"

#include "Timeline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Gives the plug-in C-style access to a timeline's segments and node trees. It acquires a segment
// list, reads each segment's times and key, turns a key into a node, then walks on through inputs,
// operators and properties by node id. The list is a heap object handed out by pointer, while
// nodes are plain ids looked up in the shared Timeline on each call. g_segmentObjects rises with
// each list, node or property value handed out, and the release functions here lower it for lists
// and nodes.
struct PlayerSegments {
    std::vector<PremiereHost::TimelineSegment> segments;
};

namespace PremiereHost {

namespace {

// A named array, because a string literal cannot itself be the template argument of reserved<> in
// the table below.
constexpr char kSegment[] = "segment";
// The new object holds its own vector, so count and indexes stay the same for the plug-in until
// releaseSegments deletes it.
int32_t acquireSegments(uint32_t timelineID, PlayerSegmentsRef* segments)
{
    if (!segments)
        return logged("segment acquire", kPlayerHostBadParameter);
    *segments = new PlayerSegments{Timeline::shared().segments(timelineID)};
    ++g_segmentObjects;
    logLine("segment acquire timeline=%u count=%zu -> 0", timelineID, (*segments)->segments.size());
    return kPlayerHostOK;
}
int32_t releaseSegments(PlayerSegmentsRef segments)
{
    // A null list leaves the counter alone and is reported as a bad parameter; deleting null does
    // nothing.
    if (segments)
        --g_segmentObjects;
    delete segments;
    return logged("segment release", segments ? kPlayerHostOK : kPlayerHostBadParameter);
}
int32_t segmentCount(PlayerSegmentsRef segments, int32_t* count)
{
    if (segments && count)
        *count = int32_t(segments->segments.size());
    return logged("segment count", segments && count ? kPlayerHostOK : kPlayerHostBadParameter);
}
int32_t segmentAt(PlayerSegmentsRef segments, int32_t index, PlayerTime* start, PlayerTime* end, PlayerTime* offset,
                  char key[kPlayerSegmentKeySize])
{
    // The sign is tested before the cast, as a negative index would turn into a huge size_t. On
    // failure none of the outputs is written.
    if (!segments || !start || !end || !offset || !key || index < 0 || size_t(index) >= segments->segments.size())
        return logged("segment at", kPlayerHostBadParameter);
    const TimelineSegment& s = segments->segments[size_t(index)];
    *start = s.start;
    *end = s.end;
    *offset = s.offset;
    // A key too long for the plug-in's buffer is cut to kPlayerSegmentKeySize - 1 characters and
    // still ends in a zero.
    snprintf(key, kPlayerSegmentKeySize, "%s", s.key.c_str());
    logLine("segment at index=%d start=%lld end=%lld key=%s -> 0", index, (long long)s.start, (long long)s.end, key);
    return kPlayerHostOK;
}
// Shared end of the calls that hand out a node. The same id handed out twice counts twice, so each
// needs its own releaseNode.
int32_t acquiredNode(const char* what, uint32_t id, uint32_t* out)
{
    *out = id;
    ++g_segmentObjects;
    logLine("segment %s -> 0 node=%u", what, id);
    return kPlayerHostOK;
}
int32_t nodeForKey(const char* key, uint32_t* node)
{
    // Looked up into a local first, so the caller's variable changes only on success.
    uint32_t id = 0;
    if (!key || !node || !Timeline::shared().nodeForKey(key, id))
        return logged("segment node-for-key", kPlayerHostNotFound);
    return acquiredNode("node-for-key", id, node);
}
int32_t releaseNode(uint32_t node)
{
    // Only the count goes down; the timeline's node is not touched and the id is not looked up.
    --g_segmentObjects;
    logLine("segment release-node node=%u -> 0", node);
    return kPlayerHostOK;
}
int32_t nodeType(uint32_t id, char type[kPlayerNodeTypeSize])
{
    TimelineNode node;
    if (!type || !Timeline::shared().node(id, node))
        return logged("segment node-type", kPlayerHostNotFound);
    snprintf(type, kPlayerNodeTypeSize, "%s", node.type.c_str());
    logLine("segment node-type node=%u -> 0 type=%s", id, type);
    return kPlayerHostOK;
}
int32_t childCount(const char* what, uint32_t id, int32_t* count, bool operators)
{
    TimelineNode node;
    if (!count || !Timeline::shared().node(id, node))
        return logged(what, kPlayerHostNotFound);
    *count = int32_t((operators ? node.operators : node.inputs).size());
    // `what` arrives with its full log prefix from the two wrappers below, unlike in acquiredNode,
    // which adds "segment" itself.
    logLine("%s node=%u -> 0 count=%d", what, id, *count);
    return kPlayerHostOK;
}
int32_t inputCount(uint32_t node, int32_t* count) { return childCount("segment input-count", node, count, false); }
int32_t operatorCount(uint32_t node, int32_t* count) { return childCount("segment operator-count", node, count, true); }
int32_t inputAt(uint32_t id, int32_t index, PlayerTime* offset, uint32_t* input)
{
    TimelineNode node;
    // The lookup has to come before the index test, since it fills the node whose inputs are
    // counted. The offset handed out is 0 for every input.
    if (!offset || !input || !Timeline::shared().node(id, node) || index < 0 || size_t(index) >= node.inputs.size())
        return logged("segment input-at", kPlayerHostNotFound);
    *offset = 0;
    return acquiredNode("input-at", node.inputs[size_t(index)], input);
}
int32_t operatorAt(uint32_t id, int32_t index, uint32_t* op)
{
    TimelineNode node;
    if (!op || !Timeline::shared().node(id, node) || index < 0 || size_t(index) >= node.operators.size())
        return logged("segment operator-at", kPlayerHostNotFound);
    return acquiredNode("operator-at", node.operators[size_t(index)], op);
}
int32_t nodeProperty(uint32_t id, const char* name, char** value)
{
    TimelineNode node;
    // The lookup runs first and fills `node`; only then is the map searched, and only with a
    // non-null name. An unknown node or null name yields end(), the same as a missing property.
    auto found = Timeline::shared().node(id, node) && name ? node.properties.find(name) : node.properties.end();
    if (!value || found == node.properties.end()) {
        logLine("segment property node=%u name=%s -> %d", id, name ? name : "", kPlayerHostNotFound);
        return kPlayerHostNotFound;
    }
    *value = strdup(found->second.c_str());
    // The value is a strdup copy, independent of the local node that goes away on return, and
    // counts as an object handed out.
    ++g_segmentObjects;
    logLine("segment property node=%u name=%s -> 0 value=%s", id, name, *value);
    return kPlayerHostOK;
}

}  // namespace

// Slots are filled by position, so the order must match the suite's declaration. The number in
// each reserved<> is its place counted from 1: acquireSegments is slot 2 and nodeProperty slot 16.
const PlayerVideoSegmentSuite kSegmentSuite{reserved<kSegment, 1>, acquireSegments, reserved<kSegment, 3>,
                                            releaseSegments, reserved<kSegment, 5>, segmentCount, segmentAt, nodeForKey,
                                            releaseNode, nodeType, inputCount, inputAt, operatorCount, operatorAt,
                                            reserved<kSegment, 15>, nodeProperty};

}  // namespace PremiereHost
