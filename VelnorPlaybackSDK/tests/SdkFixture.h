// A program of the playback SDK on the emulated machine: it reaches the box only through the SDK's functions,
// while the test holds the machine clock and looks at what left the box.
#pragma once

#include <Hl40Testing/MachineTest.h>
#include <Hl40Testing/OutputWatch.h>

#include "VelnorPlaybackSDK.h"

#include <atomic>
#include <deque>
#include <string>
#include <vector>

namespace SdkTest {

// Counts the calls of one SDK callback.
struct CallbackCounter {
    std::atomic<int> calls{0};
    static void count(void* context) { static_cast<CallbackCounter*>(context)->calls++; }
};

// An 8-bit frame of the program's memory (1080 lines unless told) whose rows each begin with its tag and then
// their row number, so that any field names the frame it came from and the rows it took.
struct TaggedFrame {
    static constexpr int kWidth = 1920;
    static constexpr int kHeight = 1080;
    static constexpr int kRowBytes = 3840;
    TaggedFrame(int width = kWidth, int height = kHeight);
    int width, height, rowBytes;
    std::vector<uint8_t> pixels;
    void tag(uint32_t value);
};

// A field that left a box's main output: its tag (0 without a picture), which field it was (-1 a whole frame,
// 0 upper, 1 lower) and the row number each of its lines began with.
struct SeenField {
    uint32_t tag = 0;
    int field = -1;
    std::vector<uint32_t> rows;
};

uint32_t frameTag(uint32_t number);
// Fields that carried frames, each frame's two fields on consecutive syncs: the frame numbers in play order.
std::vector<uint32_t> framesPlayed(const std::vector<uint32_t>& tags);

class SdkTest : public Hl40Testing::MachineTest {
protected:
    std::string boxes() const override { return "standard"; }
    void SetUp() override;
    void TearDown() override;

    // The index of the display mode of this standard and format on the `box`-th box (in the finder's order).
    uint32_t modeIndex(const char* standardName, const char* formatName, size_t box = 0);
    // Sets the mode and lets the box's clock settle on it.
    void setMode(uint32_t index);
    uint32_t ticksPerFrame();
    uint64_t clockTick();
    // With time held: one frame period of machine time, then as many frames as the driver takes and audio as far
    // as the video goes; what left the boxes is collected on the way.
    void runFramePeriod();
    void feed();
    // Frames numbered from 0 handed to the SDK so far.
    uint32_t framesAdded() const { return m_nextFrame; }

    bool withAudio = true;
    int frameWidth = TaggedFrame::kWidth;
    int frameHeight = TaggedFrame::kHeight;
    size_t watchedBoxes = 1;
    size_t audioBox = 0;
    // The tag of each field that left a box's main output (0 for a field without a picture), in order.
    std::vector<uint32_t> fieldTags[2];
    std::vector<SeenField> seenFields[2];
    std::vector<int32_t> playedSamples;

private:
    void addFrame();
    void addAudioBlock();
    void collectFields(size_t box);

    std::deque<TaggedFrame> m_frames;
    std::deque<std::vector<int32_t>> m_blocks;
    uint32_t m_nextFrame = 0;
    uint64_t m_nextBlock = 0;
    int32_t m_nextSample = 0;
    Hl40Testing::OutputWatch m_outputs[2];
};

}  // namespace SdkTest
