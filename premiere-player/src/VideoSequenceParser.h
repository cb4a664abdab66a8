// Which parts of a timeline play in real time: the timeline's segment tree walked through the host's video segment
// suite into a cut list of segments with a status (0 real time, 1 needs rendering, 2 no mode of the box fits), and
// the answer for a time with where the next answer starts.
#pragma once

#include "VelnorPlaybackSDK.h"

#include <PremiereHost/PlayerInterface.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct segmentInfo {
    char key[kPlayerSegmentKeySize] = {};
    int64_t start = kPlayerTimeMin;
    int64_t end = kPlayerTimeMax;
    uint32_t status = 0;
    uint32_t nodeID = 0;
    int32_t clipID = -1;
};

class VideoSequenceParser {
public:
    static constexpr int kMaxNesting = 16;
    enum Found { kInGap = 0, kInSegment = 1, kNotFound = 2 };

    VideoSequenceParser(const PlayerBasicSuite* basicSuite, int32_t width, int32_t height, uint64_t pixelAspectNum,
                        uint64_t pixelAspectDen);
    ~VideoSequenceParser();
    VideoSequenceParser(const VideoSequenceParser&) = delete;
    VideoSequenceParser& operator=(const VideoSequenceParser&) = delete;
    bool hasSuites() const;

    int32_t ParseSequence(uint32_t timelineID, const std::vector<SDisplayModeVelnorSDK>& modes, int depth);
    void GetRTStatus(int64_t time, int64_t* next, uint32_t* status, const std::vector<int64_t>& dropped,
                     const std::vector<SDisplayModeVelnorSDK>& modes);
    Found CutlistFindSegmentAtTime(int64_t time, segmentInfo** entry);

private:
    struct Walk {
        const std::vector<SDisplayModeVelnorSDK>& modes;
        int depth;
        uint32_t status;
        int32_t clipID;
    };
    void parseInto(std::vector<segmentInfo>& cutList, uint32_t timelineID, const std::vector<SDisplayModeVelnorSDK>& modes,
                   int depth);
    void walkTop(uint32_t node, Walk& walk);
    void compositor(uint32_t node, Walk& walk);
    void multicam(uint32_t node, Walk& walk);
    void transition(uint32_t node, Walk& walk);
    void clip(uint32_t node, Walk& walk);
    void media(uint32_t node, Walk& walk);
    void nested(uint32_t timelineID, Walk& walk);
    void rollCrawl(const Walk& walk, int32_t width, int32_t height);
    // Each input of a node with its type, released after `visit`.
    template <class Visit> void forEachInput(uint32_t node, Visit visit);
    bool property(uint32_t node, const char* name, std::string* value = nullptr);
    std::string nodeType(uint32_t node);

    std::vector<segmentInfo> m_cutList;
    std::map<uint32_t, std::vector<segmentInfo>> m_nestedCutLists;  // by timeline ID, kept between parses
    int32_t m_width, m_height;
    uint64_t m_pixelAspectNum, m_pixelAspectDen;
    const PlayerBasicSuite* m_basicSuite;
    const PlayerVideoSegmentSuite* m_segmentSuite = nullptr;
    const PlayerMemoryManagerSuite* m_memorySuite = nullptr;
    const PlayerMediaAcceleratorSuite* m_acceleratorSuite = nullptr;
    const PlayerPPixSuite* m_ppixSuite = nullptr;
    const PlayerRollCrawlSuite* m_rollCrawlSuite = nullptr;
};
