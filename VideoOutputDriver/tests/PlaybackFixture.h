// The video output driver on the emulated box, reached as a program reaches it: a test nub stands on the board's
// nub with the test's output and audio controllers, and the test calls the user client with frames and audio
// blocks in its own memory.
#pragma once

#include <cstring>
#include <deque>
#include <vector>

#include <Hl40Testing/MachineTest.h>

#include "TestVideoOutputDevice.h"
#include "VideoOutputTypes.h"

namespace PlaybackTest {

// The first word of a test frame: it names the frame wherever its pixels go.
inline uint32_t frameTag(uint32_t number)
{
    return 0xA5000000 | number;
}

// A frame of the test's memory, filled with a pattern of its number.
struct HostFrame {
    HostFrame(uint32_t number, uint16_t width, uint16_t height, uint32_t format, uint32_t rowBytes);
    VideoBuffer record;
    std::vector<uint8_t> pixels;
};

class PlaybackTest : public Hl40Testing::MachineTest {
    friend class PlaybackSession;

protected:
    std::string boxes() const override { return "standard"; }
    void SetUp() override;
    void TearDown() override;

    // Boots the test nub and the driver on it (done by SetUp with the fixture's controllers).
    void startNub();
    void stopNub();

    // The mode table of the test's controller: one row per buffer video mode.
    static std::vector<VideoMode> modeTable();
    static int modeIndex(VideoStandardEnum standard, VideoFormatEnum format = kVideoFormatYUV8BitA);

    IOUserClient* openDriver(task_t task = nullptr);
    Hl40Testing::CallResult setMode(IOUserClient* connection, int index, bool sdk = true);
    Hl40Testing::CallResult addFrame(IOUserClient* connection, const HostFrame& frame);
    Hl40Testing::CallResult frameCall(IOUserClient* connection, uint32_t selector, const VideoBuffer& record);
    uint32_t hardwareClock();
    uint32_t ticksPerVsync(VideoStandardEnum standard);
    // Lets machine time pass by `vsyncs` vertical syncs of `standard`.
    void runVsyncs(uint32_t vsyncs, VideoStandardEnum standard = kVideoStandard1080i5994);
    // The bytes of board memory at `address`.
    bool boardHolds(uint32_t address, const uint8_t* bytes, size_t length);
    int messagesOf(UInt32 type);
    // The messages of this type that reported a failure in their argument.
    int failuresOf(UInt32 type);

    // Adds frames numbered [first, first + count) of this geometry; the frames stay alive in `frames`.
    void addFrames(IOUserClient* connection, uint32_t first, uint32_t count, uint16_t width = 1920,
                   uint16_t height = 1080, uint32_t selector = kVideoOutputAddVideoFrameSDK);
    // With machine time held (auto-advance off): adds each frame once there is room for it, letting vertical
    // syncs pass meanwhile, so that no call waits.
    void feedFrames(IOUserClient* connection, uint32_t first, uint32_t count, uint16_t width = 1920,
                    uint16_t height = 1080);
    uint32_t queuedFrames(IOUserClient* connection);
    // The commands the main (or secondary) read DMA was given for a frame, by the frame's tag in board memory.
    std::vector<ReadCommand> commandsOf(uint32_t frameNumber, bool main = true);
    static uint32_t vsyncOf(const ReadCommand& command, uint32_t ticks) { return command.clock / ticks; }

    std::deque<HostFrame> frames;

    FakeController controller;
    FakeAudioOutput audio;
    com_velnor_kdt_VideoOutputDevice* board = nullptr;
    com_velnor_kdt_TestVideoOutputDevice* nub = nullptr;
    IOService* driver = nullptr;

private:
    class MessageCounter;
    MessageCounter* m_counter = nullptr;
};

}  // namespace PlaybackTest
