// A test client that plays 1080i 59.94 with SDK audio the way a player does: it keeps the driver's queues
// filled from its own memory while machine time passes, and checks every field and every audio block that left
// the box.
#pragma once

#include <string>

#include "PlaybackFixture.h"

namespace PlaybackTest {

struct SessionFigures {
    uint64_t frames = 0;          // frames whose two fields went out
    uint64_t lateOrDropped = 0;   // fields missing, repeated or out of order
    uint64_t starvingReports = 0; // adds after the start that found the engine starving
    uint64_t audioBlocks = 0;
    uint64_t audioGaps = 0;       // blocks that did not follow the previous one at once, or played wrong samples
    Machine::Time audioStartOffset = 0;  // first audio sample against the first field's command
    Machine::Time worstDrift = 0;        // audio against video at every fifth frame
    std::string firstProblem;
};

class PlaybackSession {
public:
    PlaybackSession(PlaybackTest& test, IOUserClient* connection);
    // Plays for `seconds` of machine time (time held by the session), then stops.
    SessionFigures run(uint64_t seconds);

private:
    static constexpr uint32_t kFramePool = 8;
    static constexpr uint32_t kChannels = 16;

    uint32_t blockFrames(uint64_t block) const { return (block % 5) % 2 == 0 ? 1602 : 1601; }
    void feed(bool started);
    void addFrame(bool started);
    void addAudioBlock();
    uint32_t queuedAudio();
    void checkFields();
    void checkAudio();
    void problem(const std::string& what);

    PlaybackTest& m_test;
    IOUserClient* m_connection;
    uint32_t m_ticks;
    uint32_t m_room;
    uint32_t m_audioCapacity;
    std::vector<HostFrame> m_frames;
    std::vector<std::vector<int32_t>> m_blocks;
    uint64_t m_nextFrame = 0;
    uint64_t m_nextBlock = 0;
    int32_t m_nextSample = 0;
    int32_t m_expectedSample = 0;
    // What was checked so far.
    uint64_t m_fieldFrame = 0;
    bool m_secondField = false;
    uint32_t m_lastVsync = 0;
    bool m_fieldsStarted = false;
    uint64_t m_playedBlocks = 0;
    Machine::Time m_lastBlockEnd = 0;
    std::vector<Machine::Time> m_fieldTimes;  // first field of each fifth frame
    std::vector<Machine::Time> m_blockTimes;  // start of each fifth block
    SessionFigures m_figures;
};

}  // namespace PlaybackTest
