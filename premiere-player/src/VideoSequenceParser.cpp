/*
 * Flattens the host's tree of render nodes for a timeline into a list of segments, each with a
 * playback status, and answers time queries from that list. Status 0 means no rule objected, 1
 * that rendering is needed, 2 that the frame size, the display mode or a missing multicam track
 * stood in the way. ParseSequence walks segments whose key changed, passing a Walk down the tree
 * and copying its status and clip ID back up; nested sequences go through the same parse with
 * lists of their own. GetRTStatus reads the result and may set a segment to 1 for dropped frames.
 */
#include "VideoSequenceParser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <class Suite>
const Suite* acquire(const PlayerBasicSuite* basic, const char* name, int32_t version)
{
    const void* suite = nullptr;
    return basic && basic->acquireSuite(name, version, &suite) == kPlayerHostOK ? static_cast<const Suite*>(suite) : nullptr;
}

// A key as the cut list keeps it: up to 37 characters.
void keepKey(char (&kept)[kPlayerSegmentKeySize], const char* key)
{
    // Zeroing the whole array lets parseInto() compare keys with memcmp over their full size,
    // since the bytes behind a short key are then equal too.
    memset(kept, 0, sizeof kept);
    memcpy(kept, key, strnlen(key, 37));
}

}  // namespace

// The cut list starts with one entry because GetRTStatus() calls front() without a check, and a
// pixel aspect denominator of 0 becomes 1 because media() divides by it.
VideoSequenceParser::VideoSequenceParser(const PlayerBasicSuite* basicSuite, int32_t width, int32_t height,
                                         uint64_t pixelAspectNum, uint64_t pixelAspectDen)
    : m_cutList(1), m_width(width), m_height(height), m_pixelAspectNum(pixelAspectNum),
      m_pixelAspectDen(pixelAspectDen ? pixelAspectDen : 1), m_basicSuite(basicSuite)
{
    m_segmentSuite = acquire<PlayerVideoSegmentSuite>(basicSuite, kPlayerVideoSegmentSuite, kPlayerVideoSegmentSuiteVersion);
    m_memorySuite = acquire<PlayerMemoryManagerSuite>(basicSuite, kPlayerMemoryManagerSuite, kPlayerMemoryManagerSuiteVersion);
    m_acceleratorSuite = acquire<PlayerMediaAcceleratorSuite>(basicSuite, kPlayerMediaAcceleratorSuite,
                                                              kPlayerMediaAcceleratorSuiteVersion);
    m_ppixSuite = acquire<PlayerPPixSuite>(basicSuite, kPlayerPPixSuite, kPlayerPPixSuiteVersion);
    m_rollCrawlSuite = acquire<PlayerRollCrawlSuite>(basicSuite, kPlayerRollCrawlSuite, kPlayerRollCrawlSuiteVersion);
}

VideoSequenceParser::~VideoSequenceParser()
{
    const std::pair<const void*, std::pair<const char*, int32_t>> suites[] = {
        {m_segmentSuite, {kPlayerVideoSegmentSuite, kPlayerVideoSegmentSuiteVersion}},
        {m_memorySuite, {kPlayerMemoryManagerSuite, kPlayerMemoryManagerSuiteVersion}},
        {m_acceleratorSuite, {kPlayerMediaAcceleratorSuite, kPlayerMediaAcceleratorSuiteVersion}},
        {m_ppixSuite, {kPlayerPPixSuite, kPlayerPPixSuiteVersion}},
        {m_rollCrawlSuite, {kPlayerRollCrawlSuite, kPlayerRollCrawlSuiteVersion}}};
    // A suite that was refused is null and is skipped; one that is set proves that m_basicSuite is
    // not null.
    for (auto& [suite, name] : suites)
        if (suite)
            m_basicSuite->releaseSuite(name.first, name.second);
}

bool VideoSequenceParser::hasSuites() const
{
    return m_segmentSuite && m_memorySuite && m_acceleratorSuite && m_ppixSuite && m_rollCrawlSuite;
}

int32_t VideoSequenceParser::ParseSequence(uint32_t timelineID, const std::vector<SDisplayModeVelnorSDK>& modes, int depth)
{
    // With even one suite missing the cut list stays as it was; the walk below calls the suites
    // without null checks.
    if (hasSuites())
        parseInto(m_cutList, timelineID, modes, depth);
    return 0;
}

// Updates cutList in place. A segment whose key is unchanged gets new times and a new node ID but
// keeps the status and clip ID of the earlier parse, which saves walking its tree again.
void VideoSequenceParser::parseInto(std::vector<segmentInfo>& cutList, uint32_t timelineID,
                                    const std::vector<SDisplayModeVelnorSDK>& modes, int depth)
{
    PlayerSegmentsRef segments = nullptr;
    int32_t count = 0;
    if (m_segmentSuite->acquireSegments(timelineID, &segments) != kPlayerHostOK)
        return;
    // An unreadable count is treated as an empty timeline, which resets the list to one default
    // entry and still releases the segments below.
    if (m_segmentSuite->segmentCount(segments, &count) != kPlayerHostOK)
        count = 0;
    // The list only grows here, so that old keys survive for the comparison; surplus entries are
    // cut off after the loop.
    if (cutList.size() < size_t(count))
        cutList.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        segmentInfo& entry = cutList[size_t(i)];
        PlayerTime start = 0, end = 0, offset = 0;
        char key[kPlayerSegmentKeySize] = {};
        uint32_t node = 0;
        if (m_segmentSuite->segmentAt(segments, i, &start, &end, &offset, key) != kPlayerHostOK)
            continue;
        key[kPlayerSegmentKeySize - 1] = 0;
        bool haveNode = m_segmentSuite->nodeForKey(key, &node) == kPlayerHostOK;
        entry.start = start;
        entry.end = end;
        entry.nodeID = node;
        char kept[kPlayerSegmentKeySize];
        keepKey(kept, key);
        if (memcmp(kept, entry.key, sizeof kept) != 0) {
            memcpy(entry.key, kept, sizeof kept);
            // Each walk starts at status 0 and clip ID -1. Without a node these values are stored
            // as they are, and the segment is not looked at again until its key changes.
            Walk walk{modes, depth, 0, -1};
            if (haveNode)
                walkTop(node, walk);
            entry.status = walk.status;
            entry.clipID = walk.clipID;
        }
        if (haveNode)
            m_segmentSuite->releaseNode(node);
    }
    if (count == 0) {
        cutList.assign(1, segmentInfo{});
    } else {
        // Three segments give four entries, the last one reset and starting where the third ends.
        // After an earlier parse of five segments there are six entries: index 3 is turned into
        // the tail and the two behind it are dropped.
        if (cutList.size() == size_t(count))
            cutList.emplace_back();
        segmentInfo& tail = cutList[size_t(count)];
        tail = segmentInfo{};
        tail.start = cutList[size_t(count) - 1].end;
        cutList.resize(size_t(count) + 1);
    }
    m_segmentSuite->releaseSegments(segments);
}

// On failure the type is empty and matches none of the names the walk compares with.
std::string VideoSequenceParser::nodeType(uint32_t node)
{
    char type[kPlayerNodeTypeSize] = {};
    if (m_segmentSuite->nodeType(node, type) != kPlayerHostOK)
        return {};
    type[kPlayerNodeTypeSize - 1] = 0;
    return type;
}

// Returns whether the node has the property; without `value` the call only tests for it. The
// host's string belongs to the caller and is disposed in either case. On failure `value` keeps its
// old content.
bool VideoSequenceParser::property(uint32_t node, const char* name, std::string* value)
{
    char* text = nullptr;
    if (m_segmentSuite->nodeProperty(node, name, &text) != kPlayerHostOK)
        return false;
    if (value)
        *value = text ? text : "";
    if (text)
        m_memorySuite->disposeString(text);
    return true;
}

// Each input is released as soon as its visit returns, so a visitor must not keep the node.
template <class Visit>
void VideoSequenceParser::forEachInput(uint32_t node, Visit visit)
{
    int32_t count = 0;
    if (m_segmentSuite->inputCount(node, &count) != kPlayerHostOK)
        return;
    for (int32_t i = 0; i < count; ++i) {
        PlayerTime offset = 0;
        uint32_t input = 0;
        if (m_segmentSuite->inputAt(node, i, &offset, &input) != kPlayerHostOK)
            continue;
        visit(input, nodeType(input));
        m_segmentSuite->releaseNode(input);
    }
}

void VideoSequenceParser::walkTop(uint32_t node, Walk& walk)
{
    std::string type = nodeType(node);
    if (type == "RenderableNodeCompositorImpl") {
        compositor(node, walk);
    } else if (type == "RenderableNodeMulticamImpl") {
        multicam(node, walk);
    } else if (type == "RenderableNodePreviewImpl") {
        // Set before media(), which can change a 1 to 2 but does not bring it back to 0.
        walk.status = 1;
        media(node, walk);
    }
}

void VideoSequenceParser::compositor(uint32_t node, Walk& walk)
{
    // One Walk serves all inputs: a status set by one clip is still there when the next is
    // checked, and the clip ID written last is the one handed back.
    Walk inner{walk.modes, walk.depth + 1, walk.status, walk.clipID};
    forEachInput(node, [&](uint32_t input, const std::string& type) {
        if (type == "RenderableNodeClipImpl")
            clip(input, inner);
        else if (type == "RenderableNodeTransitionImpl")
            transition(input, inner);
    });
    walk.status = inner.status;
    walk.clipID = inner.clipID;
}

void VideoSequenceParser::multicam(uint32_t node, Walk& walk)
{
    // Without a selected track the inputs are not visited at all.
    if (!property(node, "MulticamNode::SelectedTrack"))
        walk.status = 2;
    else
        compositor(node, walk);
}

void VideoSequenceParser::transition(uint32_t node, Walk& walk)
{
    for (const char* name : {"TransitionNode::TransitionMatchName", "TransitionNode::TransitionDuration",
                             "TransitionNode::TransitionOpaqueData", "TransitionNode::RuntimeInstanceID"})
        property(node, name);
    // Set before the clips are visited, so media() skips its frame size test, which applies only
    // at status 0; a display mode that does not fit still gives 2.
    walk.status = 1;
    Walk inner{walk.modes, walk.depth + 1, walk.status, walk.clipID};
    forEachInput(node, [&](uint32_t input, const std::string& type) {
        if (type == "RenderableNodeClipImpl")
            clip(input, inner);
    });
    walk.status = inner.status;
    walk.clipID = inner.clipID;
}

void VideoSequenceParser::clip(uint32_t node, Walk& walk)
{
    Walk inner{walk.modes, walk.depth + 1, walk.status, walk.clipID};
    forEachInput(node, [&](uint32_t input, const std::string& type) {
        if (type == "RenderableNodeMediaImpl")
            media(input, inner);
    });
    // Operators come after the media, so a clip with a readable effect ends at 1 even where its
    // media had set 2.
    int32_t operators = 0;
    if (m_segmentSuite->operatorCount(node, &operators) == kPlayerHostOK) {
        for (int32_t i = 0; i < operators; ++i) {
            uint32_t op = 0;
            if (m_segmentSuite->operatorAt(node, i, &op) != kPlayerHostOK)
                continue;
            inner.status = 1;  // any effect on the clip needs rendering
            m_segmentSuite->releaseNode(op);
        }
    }
    walk.status = inner.status;
    walk.clipID = inner.clipID;
}

void VideoSequenceParser::nested(uint32_t timelineID, Walk& walk)
{
    // Ends the recursion of a sequence that contains itself. compositor(), clip() and this step
    // each add one to the depth, so a sequence nested through a compositor and a clip uses up
    // three levels, not one.
    if (walk.depth + 1 > kMaxNesting) {
        walk.status = std::max(walk.status, 1u);
        return;
    }
    // Parsed in a copy: a sequence nested in itself is walked again, deeper, before this walk ends.
    std::vector<segmentInfo> cutList = m_nestedCutLists[timelineID];
    if (cutList.empty())
        cutList.resize(1);
    parseInto(cutList, timelineID, walk.modes, walk.depth + 1);
    // The nested sequence counts as its worst segment, and a higher status already in the walk is
    // kept.
    for (const segmentInfo& entry : cutList)
        walk.status = std::max(walk.status, entry.status);
    // Stored for the next parse, which can then skip unchanged keys. If the same timeline was also
    // parsed deeper down, this outer list replaces that one.
    m_nestedCutLists[timelineID] = std::move(cutList);
}

void VideoSequenceParser::media(uint32_t node, Walk& walk)
{
    std::string value;
    // A nested sequence or a multicam track returns here, before the checks that apply to a plain
    // clip. Base 0 lets the ID be decimal or, with 0x, hexadecimal.
    if (property(node, "MediaNode::NestedSequenceTimelineID", &value))
        return nested(uint32_t(strtoul(value.c_str(), nullptr, 0)), walk);
    if (property(node, "MediaNode::SelectedMulticamTrackTimelineID", &value))
        return multicam(uint32_t(strtoul(value.c_str(), nullptr, 0)), walk);
    // A missing number reads as 0, so a clip without a frame size fails an exact match, whereas a
    // missing speed counts as normal speed, 1.0.
    auto number = [&](const char* name) { return property(node, name, &value) ? strtod(value.c_str(), nullptr) : 0.0; };
    int32_t width = int32_t(number("MediaNode::StreamFrameWidth"));
    int32_t height = int32_t(number("MediaNode::StreamFrameHeight"));
    double clipSpeed = property(node, "MediaNode::ClipSpeed", &value) ? strtod(value.c_str(), nullptr) : 1.0;
    for (const char* name : {"MediaNode::StreamPixelAspectRatioNum", "MediaNode::StreamPixelAspectRatioDen", "MediaNode::StreamFrameRate", "MediaNode::StreamFrameVidSubType", "MediaNode::MediaInstanceString"})
        property(node, name);
    int32_t clipID = int32_t(number("MediaNode::ClipID"));
    if (property(node, "MediaNode::StreamAlphaType"))
        walk.clipID = clipID;
    // A node without this property counts as offline, which only skips the roll and crawl step at
    // the end.
    bool offline = !property(node, "MediaNode::MediaIsOffline", &value) || strtol(value.c_str(), nullptr, 0) != 0;

    // Modes are compared in square pixels above 720 columns: 1440 with an aspect of 4/3 gives
    // 1920. A 480-line sequence looks for a 486-line mode, and an empty mode list accepts any
    // size.
    int32_t displayWidth = m_width > 720 ? int32_t(int64_t(m_width) * int64_t(m_pixelAspectNum) / int64_t(m_pixelAspectDen))
                                         : m_width;
    uint32_t displayHeight = m_height == 480 ? 486u : uint32_t(m_height);
    bool modeFits = walk.modes.empty() || std::any_of(walk.modes.begin(), walk.modes.end(), [&](auto& mode) {
                        return int32_t(mode.width) == displayWidth && mode.height == displayHeight;
                    });
    if (!modeFits)
        walk.status = 2;
    // Some sizes pass although they differ from the sequence: in 1920x1080 a 1440x1080 clip stays
    // at 0, while 720x480 gets 2.
    if (walk.status == 0 && (width != m_width || height != m_height)) {
        bool fitsHD720 = m_width == 1280 && m_height == 720 && (width == 960 || height == 720);
        bool fitsHD1080 = m_width == 1920 && m_height == 1080 && (width == 1280 || width == 1440 || height == 1080);
        if (!fitsHD720 && !fitsHD1080)
            walk.status = 2;
    }
    // A one percent tolerance absorbs rounding in the speed text; 0.5 gives 1, also over an
    // earlier 2.
    if (clipSpeed < 0.99 || clipSpeed > 1.01)
        walk.status = 1;
    if (offline)
        return;
    if (property(node, "MediaNode::StreamIsRollCrawl", &value) && strtol(value.c_str(), nullptr, 0) != 0)
        rollCrawl(walk, width, height);
}

// Has the host render one BGRA frame at the clip's size and disposes of it at once. The walk is
// const, so its status does not depend on the outcome.
void VideoSequenceParser::rollCrawl(const Walk& walk, int32_t width, int32_t height)
{
    int32_t isRollCrawl = 0;
    m_rollCrawlSuite->getRollCrawlInfo(walk.clipID, &isRollCrawl);
    PlayerPPixHand frame = nullptr;
    if (m_rollCrawlSuite->renderRollCrawl(walk.clipID, kPlayerFormatBGRA, width, height, uint32_t(m_pixelAspectNum),
                                          uint32_t(m_pixelAspectDen), &frame) == kPlayerHostOK && frame)
        m_ppixSuite->dispose(frame);
}

// Needs entries in time order and treats the end as exclusive. With segments 0-100 and 150-200,
// time 100 is in the gap before the second and `entry` points at that one. The pointer leads into
// m_cutList and holds until the next parse; for kNotFound it is not set.
VideoSequenceParser::Found VideoSequenceParser::CutlistFindSegmentAtTime(int64_t time, segmentInfo** entry)
{
    for (segmentInfo& candidate : m_cutList) {
        if (time < candidate.start) {
            *entry = &candidate;
            return kInGap;
        }
        if (time < candidate.end) {
            *entry = &candidate;
            return kInSegment;
        }
    }
    return kNotFound;
}

void VideoSequenceParser::GetRTStatus(int64_t time, int64_t* next, uint32_t* status, const std::vector<int64_t>& dropped,
                                      const std::vector<SDisplayModeVelnorSDK>&)
{
    *status = 0;
    // A query from the very beginning is sent on to the first segment's start, with status 0.
    if (time == kPlayerTimeMin && m_cutList.front().start != kPlayerTimeMin) {
        *next = m_cutList.front().start;
        return;
    }
    segmentInfo* entry = nullptr;
    switch (CutlistFindSegmentAtTime(time, &entry)) {
    case kInSegment:
        // Only drops from `time` to the segment's end count: in a segment 0-100 asked at 40, a
        // drop at 60 sets 1 and one at 20 does not. The status is written into the list, so later
        // queries see it until a changed key causes a new walk.
        if (std::any_of(dropped.begin(), dropped.end(), [&](int64_t t) { return time <= t && t <= entry->end; }))
            entry->status = 1;
        *next = entry->end;
        *status = entry->status;
        break;
    // A gap reports status 0 up to the start of the next entry.
    case kInGap:
        *next = entry->start;
        break;
    case kNotFound:
        *next = kPlayerTimeMax;
        break;
    }
}
