// A test client that plays 1080i 59.94 with SDK audio and checks every field and audio block that left the box.
#include "PlaybackSession.h"

#include <Emulator/Box.h>

namespace PlaybackTest {

PlaybackSession::PlaybackSession(PlaybackTest& test, IOUserClient* connection)
    : m_test(test), m_connection(connection), m_ticks(test.ticksPerVsync(kVideoStandard1080i5994))
{
    m_room = uint32_t(test.call(connection, kVideoOutputGetMaxNumberOfVideoFramesSDK, {}, nullptr, 0, 1).scalars[0]);
    m_audioCapacity =
        uint32_t(test.call(connection, kVideoOutputGetMaxNumberOfAudioSamplesSDK, {}, nullptr, 0, 1).scalars[0]);
    for (uint32_t i = 0; i < kFramePool; i++) {
        m_frames.emplace_back(i, 1920, 1080, kVideoFormatYUV8BitA, 3840);
    }
    for (uint32_t i = 0; i < kFramePool; i++) {
        m_blocks.emplace_back(size_t(1602) * kChannels);
    }
}

void PlaybackSession::problem(const std::string& what)
{
    if (m_figures.firstProblem.empty()) {
        m_figures.firstProblem = what;
    }
}

// A frame's memory is used again only after its transfer was long taken by the engine.
void PlaybackSession::addFrame(bool started)
{
    HostFrame& frame = m_frames[m_nextFrame % kFramePool];
    frame.record.frameNumber = uint32_t(m_nextFrame);
    const uint32_t tag = frameTag(uint32_t(m_nextFrame & 0xFFFFFF));
    memcpy(frame.pixels.data(), &tag, sizeof(tag));
    const Hl40Testing::CallResult reply = m_test.frameCall(m_connection, kVideoOutputAddVideoFrameSDK, frame.record);
    if (reply.result != kIOReturnSuccess) {
        problem("frame " + std::to_string(m_nextFrame) + " refused: " + std::to_string(reply.result));
    }
    if (started && reply.scalars.at(0) != 0) {
        m_figures.starvingReports++;
    }
    m_nextFrame++;
}

void PlaybackSession::addAudioBlock()
{
    std::vector<int32_t>& samples = m_blocks[m_nextBlock % kFramePool];
    const uint32_t frames = blockFrames(m_nextBlock);
    for (uint32_t i = 0; i < frames * kChannels; i++) {
        samples[i] = m_nextSample++;
    }
    const Hl40Testing::CallResult reply = m_test.call(
        m_connection, kVideoOutputAddAudioSamplesSDK, {uint64_t(uintptr_t(samples.data())), frames}, nullptr, 0, 1);
    if (reply.result != kIOReturnSuccess) {
        problem("audio block " + std::to_string(m_nextBlock) + " refused: " + std::to_string(reply.result));
    }
    m_nextBlock++;
}

// As many frames as the transfers hold, and audio as far as the video goes while the ring has room for a block
// (a block that finds none would wait for machine time that the session holds).
void PlaybackSession::feed(bool started)
{
    while (m_test.queuedFrames(m_connection) < m_room) {
        addFrame(started);
    }
    while (m_nextBlock < m_nextFrame && queuedAudio() + 2 * 1602 <= m_audioCapacity) {
        addAudioBlock();
    }
}

uint32_t PlaybackSession::queuedAudio()
{
    return uint32_t(
        m_test.call(m_connection, kVideoOutputGetNumberOfQueuedAudioSamplesSDK, {}, nullptr, 0, 1).scalars[0]);
}

// Fields go out two per frame on consecutive vertical syncs, frame after frame, first field first.
void PlaybackSession::checkFields()
{
    for (const ReadCommand& command : m_test.nub->mainReadDMA()->takeCommands()) {
        const uint32_t vsync = command.clock / m_ticks;
        const bool expectedSecond = m_secondField;
        const uint32_t expectedTag = frameTag(uint32_t(m_fieldFrame & 0xFFFFFF));
        if ((m_fieldsStarted && vsync != m_lastVsync + 1) || command.tag != expectedTag ||
            (command.lineMode == kVideoDMALineModeOtherFieldFirst) != expectedSecond) {
            m_figures.lateOrDropped++;
            problem("field at vertical sync " + std::to_string(vsync) + " of frame " + std::to_string(m_fieldFrame));
        }
        if (!expectedSecond && m_fieldFrame % 5 == 0) {
            m_fieldTimes.push_back(command.time);
        }
        m_fieldsStarted = true;
        m_lastVsync = vsync;
        m_secondField = !expectedSecond;
        if (!m_secondField) {
            m_figures.frames++;
            m_fieldFrame++;
        }
    }
}

// Blocks follow each other without a gap and play the samples in the order they were fed.
void PlaybackSession::checkAudio()
{
    for (const Emulator::AudioBlock& block : m_test.box().takeAudioPlayed()) {
        if (m_playedBlocks > 0 && block.start != m_lastBlockEnd) {
            m_figures.audioGaps++;
            problem("audio block " + std::to_string(m_playedBlocks) + " after a gap");
        }
        for (int32_t sample : block.samples) {
            if (sample != m_expectedSample++) {
                m_figures.audioGaps++;
                problem("audio block " + std::to_string(m_playedBlocks) + " plays other samples");
                m_expectedSample = sample + 1;
                break;
            }
        }
        if (m_playedBlocks % 5 == 0) {
            m_blockTimes.push_back(block.start);
        }
        m_lastBlockEnd = block.end;
        m_playedBlocks++;
        m_figures.audioBlocks++;
    }
}

SessionFigures PlaybackSession::run(uint64_t seconds)
{
    m_test.clock.setAutoAdvance(false);
    feed(false);
    const uint32_t start = m_test.hardwareClock() + 8 * m_ticks;
    m_test.call(m_connection, kVideoOutputPlayAtSDK, {start, 1, 1});
    const uint64_t vsyncs = seconds * 60000 / 1001;
    for (uint64_t vsync = 0; vsync < vsyncs; vsync++) {
        m_test.runVsyncs(1);
        feed(true);
        checkFields();
        checkAudio();
    }
    checkFields();
    m_test.clock.setAutoAdvance(true);
    m_test.call(m_connection, kVideoOutputStopSDK);
    checkAudio();

    const size_t compared = std::min(m_fieldTimes.size(), m_blockTimes.size());
    for (size_t i = 0; i < compared; i++) {
        const Machine::Time drift =
            m_blockTimes[i] > m_fieldTimes[i] ? m_blockTimes[i] - m_fieldTimes[i] : m_fieldTimes[i] - m_blockTimes[i];
        if (i == 0) {
            m_figures.audioStartOffset = drift;
        }
        m_figures.worstDrift = std::max(m_figures.worstDrift, drift);
    }
    return m_figures;
}

}  // namespace PlaybackTest
