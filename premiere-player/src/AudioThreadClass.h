// The audio pipeline of one player instance: the timeline's audio pulled from the host one video frame's worth at
// a time on the 48 kHz cadence, converted to the box's words and queued through the SDK wrapper, keeping the box's
// ring filled; also audio while scrubbing and speed changes. All queueing runs on the pipeline's own thread.
#pragma once

#include "AudioBufferClass.h"
#include "AudioFormat.h"
#include "RunLoopThread.h"

#include <PremiereHost/PlayerInterface.h>

#include <atomic>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

class VelnorSDKSuite;

class AudioThreadClass {
public:
    enum PlayMode { kStopped = 0, kPlaying = 1, kPrerolled = 2, kScrubbing = 3 };
    static constexpr int kPoolSize = 20;

    AudioThreadClass(int32_t playID, const PlayerAudioSuite* audioSuite, const PlayerTimeSuite* timeSuite,
                     VelnorSDKSuite* velnorSuite, float frameRate);
    ~AudioThreadClass();

    void preroll(const PlayerPrerollRecord& record);
    void play();
    void stop();
    void enterScrub();
    void leaveScrub();
    void scrubAudioAtPosition(int64_t position);
    void setPlaybackSpeed(float speed);
    void signalClockCallback(uint32_t frame);
    void signalAudioCallback();
    // Buffers handed to a box that was closed get no completion: they go back to the pool.
    void returnPendingBuffers();
    void getAudioPosition(uint32_t* frame, int64_t* sequenceTime);
    void terminate();

    int playMode() const { return m_playMode; }
    bool activate() const { return m_activate; }
    void setActivate(bool on) { m_activate = on; }
    bool hasAudio() const { return m_hasAudio; }
    void setHasAudio(bool on) { m_hasAudio = on; }
    bool hasDropFrames() const { return m_hasDropFrames; }
    void setHasDropFrames(bool on) { m_hasDropFrames = on; }
    uint32_t maxSampleCountPerFrame() const { return m_maxSampleCountPerFrame; }
    size_t freeBufferCount();

private:
    bool queueOneAudioFrameToHardware(uint32_t sampleFrames);
    void queueAudioToHardware();
    void prerollAction(const PlayerPrerollRecord& record);
    void scrubAction(int64_t position);
    bool startHostAudio(int32_t mode, const PlayerAudioRange& range, float speed);

    std::unique_ptr<RunLoopThread> m_thread;
    int32_t m_playID;
    const PlayerAudioSuite* m_audioSuite;
    const PlayerTimeSuite* m_timeSuite;
    VelnorSDKSuite* m_velnorSuite;
    std::list<std::unique_ptr<AudioBufferClass>> m_freeAudioPool;
    std::deque<std::unique_ptr<AudioBufferClass>> m_pendingAudioFifo;
    std::atomic<int> m_playMode{kStopped};
    std::atomic<bool> m_activate{false};
    std::atomic<bool> m_hasAudio{false};
    std::atomic<bool> m_hasDropFrames{false};
    int64_t m_lastScrubPos = 0;
    int64_t m_ticksPerSampleInPrTime = 0;
    AudioCadence m_audioSequence{};
    std::mutex m_positionMutex;  // the position, read by the video pipeline
    uint32_t m_currentAudioFrame = 0;
    int64_t m_currentSeqPosInPrTime = 0;
    uint32_t m_hardwareTrackCount;
    uint32_t m_maxAudioSamplesInHw;
    uint32_t m_maxSampleCountPerFrame;
    std::atomic<float> m_playSpeed{1.0f};
    std::vector<float> m_planeStorage;
    float* m_rawSampleArray[kPlayerAudioPlanes];
};
