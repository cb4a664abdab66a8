// The sequence the host plays: its format, where its pictures come from (a numbered pattern or a movie file), and
// its segment tree (segments, nodes with their inputs, operators and properties) for the video segment suite.
#pragma once

#include <PremiereHost/PlayerInterface.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace PremiereHost {

struct TimelineNode {
    std::string type;
    std::map<std::string, std::string> properties;
    std::vector<uint32_t> inputs;
    std::vector<uint32_t> operators;
};

struct TimelineSegment {
    uint32_t timelineID;
    PlayerTime start, end, offset;
    std::string key;
    uint32_t node;
};

class Timeline {
public:
    static Timeline& shared();

    // The sequence's format.
    int32_t width = 1920;
    int32_t height = 1080;
    uint32_t timebaseRate = 30000;
    uint32_t timebaseSampleSize = 1001;
    uint32_t fieldType = 1;
    uint32_t pixelAspectNum = 1;
    uint32_t pixelAspectDen = 1;
    int64_t frameCount = 300;
    bool hasAudio = true;
    uint32_t timelineID = 1;
    std::string moviePath;  // empty: the numbered pattern

    PlayerTime ticksPerFrame() const;
    PlayerTime duration() const { return frameCount * ticksPerFrame(); }
    // The frame shown at a time (the pattern has every frame number; a movie ends at its last frame).
    int64_t frameAt(PlayerTime time) const;

    // The segment tree. Without segments of its own, the sequence is one clip of its media.
    void addNode(uint32_t id, TimelineNode node);
    bool addInput(uint32_t parent, uint32_t child, bool asOperator);
    void addSegment(TimelineSegment segment);
    void addDefaultTreeIfEmpty();
    std::vector<TimelineSegment> segments(uint32_t timelineID) const;
    bool node(uint32_t id, TimelineNode& out) const;
    bool nodeForKey(const std::string& key, uint32_t& id) const;

private:
    mutable std::mutex m_mutex;
    std::map<uint32_t, TimelineNode> m_nodes;
    std::vector<TimelineSegment> m_segments;
};

}  // namespace PremiereHost
