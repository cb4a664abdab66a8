// A program of the playback SDK on the emulated machine, seen from the box's outputs.
#include "SdkFixture.h"


#include <Emulator/Box.h>

#include <cstring>

namespace SdkTest {

namespace {

constexpr uint32_t kChannels = 16;
constexpr uint32_t kPool = 12;  // frames and blocks in flight: more than the driver holds queued and in transfer

uint32_t blockFrames(uint64_t block)
{
    return (block % 5) % 2 == 0 ? 1602 : 1601;  // 48 kHz over 59.94 frames per second
}

}  // namespace

uint32_t frameTag(uint32_t number)
{
    return 0x5D000000 | number;
}

TaggedFrame::TaggedFrame(int width, int height)
    : width(width), height(height), rowBytes(width * 2), pixels(size_t(rowBytes) * size_t(height), 0x80)
{
}

void TaggedFrame::tag(uint32_t value)
{
    for (uint32_t row = 0; row < uint32_t(height); row++) {
        uint8_t* line = pixels.data() + size_t(row) * size_t(rowBytes);
        memcpy(line, &value, sizeof(value));
        memcpy(line + sizeof(value), &row, sizeof(row));
    }
}

// A program starts once the boxes are past their start-up, as one started by a user would.
void SdkTest::SetUp()
{
    MachineTest::SetUp();
    clock.advance(Machine::kNanosPerSecond);
    clock.waitUntilIdle();
}

void SdkTest::TearDown()
{
    clock.setAutoAdvance(true);
    closeVelnorSDK();
    MachineTest::TearDown();
}

uint32_t SdkTest::modeIndex(const char* standardName, const char* formatName, size_t box)
{
    uint32_t count = 0;
    EXPECT_TRUE(getNumberOfDisplayModesVelnorSDK(&count));
    size_t found = 0;
    for (uint32_t index = 0; index < count; index++) {
        SDisplayModeVelnorSDK mode{};
        getDisplayModeVelnorSDK(index, &mode);
        const std::string name = mode.name;
        const bool match = name.find(standardName) != std::string::npos && name.ends_with(formatName);
        if (match && found++ == box)
            return index;
    }
    ADD_FAILURE() << "no mode" << standardName << formatName;
    return count;
}

void SdkTest::setMode(uint32_t index)
{
    ASSERT_TRUE(setDisplayModeVelnorSDK(index));
    // The board clock is loaded again shortly after its standard changes.
    clock.advance(Machine::kNanosPerSecond / 10);
    clock.waitUntilIdle();
}

uint32_t SdkTest::ticksPerFrame()
{
    uint64_t tick = 0;
    uint32_t ticks = 0;
    EXPECT_TRUE(getClockTickVelnorSDK(&tick, &ticks));
    return ticks;
}

uint64_t SdkTest::clockTick()
{
    uint64_t tick = 0;
    uint32_t ticks = 0;
    EXPECT_TRUE(getClockTickVelnorSDK(&tick, &ticks));
    return tick;
}

void SdkTest::addFrame()
{
    if (m_frames.size() == kPool)
        m_frames.pop_front();
    TaggedFrame& frame = m_frames.emplace_back(frameWidth, frameHeight);
    frame.tag(frameTag(m_nextFrame++));
    bool starving = false;
    EXPECT_TRUE(addVideoFrameVelnorSDK(frame.pixels.data(), frame.width, frame.height, frame.rowBytes, &starving));
}

void SdkTest::addAudioBlock()
{
    if (m_blocks.size() == kPool)
        m_blocks.pop_front();
    const uint32_t frames = blockFrames(m_nextBlock++);
    std::vector<int32_t>& samples = m_blocks.emplace_back(size_t(frames) * kChannels);
    for (int32_t& sample : samples)
        sample = m_nextSample++;
    bool starving = false;
    EXPECT_TRUE(addAudioSamplesVelnorSDK(reinterpret_cast<uint8_t*>(samples.data()), int(frames), &starving));
}

// A block is added only while the ring has room for it, so that no call waits for time the test holds.
void SdkTest::feed()
{
    uint32_t room = 0, queued = 0, capacity = 0, queuedAudio = 0;
    ASSERT_TRUE(getMaxNumberOfVideoFramesVelnorSDK(&room));
    while (getNumberOfQueuedVideoFramesVelnorSDK(&queued) && queued < room)
        addFrame();
    if (!withAudio)
        return;
    ASSERT_TRUE(getMaxNumberOfAudioSamplesVelnorSDK(&capacity));
    while (m_nextBlock < m_nextFrame && getNumberOfQueuedAudioSamplesVelnorSDK(&queuedAudio) &&
           queuedAudio + 2 * 1602 <= capacity)
        addAudioBlock();
}

void SdkTest::runFramePeriod()
{
    const uint64_t target = clockTick() + ticksPerFrame();
    while (int32_t(uint32_t(clockTick()) - uint32_t(target)) < 0) {
        clock.advance(Machine::kNanosPerSecond / 240);
        clock.waitUntilIdle();
        for (size_t index = 0; index < watchedBoxes; index++)
            collectFields(index);
    }
    feed();
    for (const Emulator::AudioBlock& block : box(audioBox).takeAudioPlayed())
        playedSamples.insert(playedSamples.end(), block.samples.begin(), block.samples.end());
}

// Pictures are recorded for the newest syncs only: the fields are collected after each step of time.
void SdkTest::collectFields(size_t index)
{
    Emulator::Box& watched = box(index);
    watched.recordOutputPictures(Emulator::VideoOutput::Main, 2);
    m_outputs[index].poll(watched, [&](const Emulator::OutputFrame& field) {
        SeenField& seen = seenFields[index].emplace_back();
        seen.field = field.field;
        const size_t lineBytes = field.lines > 0 ? field.bytes.size() / size_t(field.lines) : 0;
        if (field.picture && lineBytes >= 8) {
            memcpy(&seen.tag, field.bytes.data(), sizeof(seen.tag));
            for (size_t line = 0; line < size_t(field.lines); line++)
                memcpy(&seen.rows.emplace_back(), &field.bytes[line * lineBytes + 4], sizeof(uint32_t));
        }
        fieldTags[index].push_back(seen.tag);
    });
}

// Fields that carried frames, each frame's two fields on consecutive syncs: the frame numbers in play order.
std::vector<uint32_t> framesPlayed(const std::vector<uint32_t>& tags)
{
    std::vector<uint32_t> frames;
    for (size_t i = 0; i < tags.size(); i++) {
        if ((tags[i] & 0xFF000000) != frameTag(0))
            continue;
        const uint32_t number = tags[i] & 0xFFFFFF;
        if (i + 1 == tags.size())
            break;  // its second field was still to come
        EXPECT_EQ(tags[i + 1], tags[i]) << "frame " << number << " lost a field";
        frames.push_back(number);
        i++;
    }
    return frames;
}

}  // namespace SdkTest
