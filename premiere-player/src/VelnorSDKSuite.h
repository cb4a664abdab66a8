// The player's one contact with the playback SDK: every call guarded by its own open flag (closed: commands
// succeed, queries answer empty), the 20 frame buffers all instances share, the start time of a play on the board
// clock, and the video pipelines that receive the frame clock.
#pragma once

#include "VelnorPlaybackSDK.h"
#include "VideoBufferClass.h"

#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

class VideoThreadClass;

class VelnorSDKSuite {
public:
    static constexpr int kPoolSize = 20;

    VelnorSDKSuite(const PlayerPPixSuite* ppixSuite, const PlayerImageProcessingSuite* imageProcSuite);
    virtual ~VelnorSDKSuite();

    // The first frame of a play `delayFrames` frames from now, rounded up to a frame boundary of the board clock.
    static uint64_t startTickFor(uint64_t tick, uint32_t ticksPerFrame, uint32_t delayFrames);

    bool isHardwarePresent() const { return m_hardwarePresent; }
    bool open();
    bool isOpen() const { return m_open; }
    void close();
    // The box's frame clock runs: opened, and started since the last stop.
    bool isClockRunning() const { return m_open && m_clockRunning; }

    bool getClockTick(uint64_t* tick, uint32_t* ticksPerFrame);
    bool playAt(uint32_t delayFrames, bool video, bool audio, uint32_t* startFrame);
    bool stop();
    bool addVideoFrame(uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes, bool* starving);
    bool addAudioSamples(uint8_t* samples, int32_t sampleFrames, bool* starving);
    uint32_t getMaxNumberOfVideoFrames() const { return m_maxVideoFrames; }
    uint32_t getMaxNumberOfAudioSamples() const { return m_maxAudioSamples; }
    uint32_t getNumberOfAudioTracks() const { return m_audioChannels; }
    uint32_t getNumberOfQueuedVideoFrames();
    uint32_t getNumberOfQueuedAudioSamples();
    const char* getProductName();
    const char* getSoftwareVersion();
    uint32_t getNumberOfDisplayModes();
    bool getDisplayMode(uint32_t index, SDisplayModeVelnorSDK* mode);
    bool setDisplayMode(uint32_t index);
    bool registerForAudioCompletion(SDKNotificationCallback callback, void* context);
    bool registerForVideoCompletion(SDKNotificationCallback callback, void* context);
    bool registerForFrameClock(SDKNotificationCallback callback, void* context);
    void displayDynamicPlayback(bool on) { m_dynamicPlayback = on; }

    void registerVideoThread(VideoThreadClass* pipeline);
    void unregisterVideoThread(VideoThreadClass* pipeline);
    // Calls `visit` for each registered pipeline in registration order; unregistering waits for a walk under way,
    // so a pipeline is never visited once its unregistration returned.
    void forEachVideoThread(const std::function<void(VideoThreadClass*)>& visit);

    // Shared by every pipeline of the process; touched only under the player's lock.
    std::list<VideoBufferClass*>& freeBuffers() { return m_freeBuffers; }

private:
    std::list<VideoBufferClass*> m_freeBuffers;
    std::deque<std::unique_ptr<VideoBufferClass>> m_allBuffers;
    bool m_hardwarePresent = false;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_clockRunning{false};
    bool m_dynamicPlayback = false;
    uint32_t m_maxVideoFrames = 5;
    uint32_t m_maxAudioSamples = 512;
    uint32_t m_audioChannels = 16;
    std::mutex m_pipelinesMutex;
    std::vector<VideoThreadClass*> m_videoThreads;
};
