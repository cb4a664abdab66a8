// The video pipeline of one player instance: render requests to the host at the positions playback needs, frames
// converted into the shared pool's buffers, handed to the box through the SDK wrapper in step with the board clock,
// shown in the preview, and late frames reported. Paused, it shows the frame at the current position and follows
// scrub positions. Its video thread does all queueing and mode changes; its live-window thread draws.
#pragma once

#include "RunLoopThread.h"
#include "VideoBufferClass.h"
#include "VlnOpenGLView.h"

#include <PremiereHost/PlayerInterface.h>

#include <Foundation/NSLock.h>

#include <atomic>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

class AudioThreadClass;
class VelnorSDKSuite;

class VideoThreadClass {
public:
    enum PlayMode { kPaused = 0, kPlaying = 1, kPrerolling = 2, kWaitingToPreroll = 4 };

    struct Suites {
        const PlayerRenderSuite* render;
        const PlayerImageProcessingSuite* imageProc;
        const PlayerPPixSuite* ppix;
        const PlayerScopeRenderSuite* scope;
    };
    VideoThreadClass(const PlayerCreationRecord& creation, const Suites& suites, VelnorSDKSuite* velnorSuite,
                     int64_t ticksPerFrame, AudioThreadClass* audioThread, uint32_t cpuCount);
    ~VideoThreadClass();

    // The render and buffer formats of a sequence width, and the size a sequence renders at.
    static uint32_t renderFormatFor(int32_t width) { return width <= 720 ? kPlayerFormatvuya : kPlayerFormatVUYA; }
    static uint32_t bufferFormatFor(int32_t width) { return width <= 720 ? kPlayerFormatUYVY : kPlayerFormatUYV7; }

    bool preroll(const PlayerPrerollRecord& record);
    void play();
    void stop();
    void setPlaybackSpeed(float speed);
    void scrubAtPosition(int64_t position);
    void clearDeferredScrub();
    void setCurrentSeqPosInPrTime(int64_t position);
    int64_t currentSeqPosInPrTime() const { return m_currentSeqPosInPrTime; }
    void refreshOutput();
    void putFrame(PlayerPPixHand frame, bool atOutput, bool atLiveWindow);
    void setViewParam(const PlayerViewParameters& view);
    void setVideoDisplayParam(const PlayerDisplayParameters& display);
    void setViewRect(const PlayerViewRect& rect);
    void setLiveWindowSafeArea(const PlayerSafeArea& area);
    void setPlayRenderQuality(int32_t quality, int32_t downSampleFactor, int32_t fieldDisplay);
    void setPausedRenderQuality(int32_t quality, int32_t downSampleFactor, int32_t fieldDisplay);
    void usePlayQuality();
    void usePausedQuality();
    void setDynamicPlayback(bool on) { m_dynamicPlayback = on; }
    void setActivate(bool on) { m_activate = on; }
    bool activate() const { return m_activate; }
    void setClockStartTimeInFrames(uint32_t frame) { m_clockStartTimeInFrames = frame; }
    bool isPlayMode() const { return m_playMode == kPlaying; }
    bool isLoopFinished() const { return m_isLoopFinished; }
    void setIsLoopFinished(bool on) { m_isLoopFinished = on; }
    bool hasDropFrames() const { return m_hasDropFrames; }
    void setHasDropFrames(bool on) { m_hasDropFrames = on; }
    std::vector<int64_t> getDroppedFramesTimes();

    void signalClockCallback(uint32_t frame);
    void signalVideoCallback();
    // A render completion on a host thread.
    void receiveVideo(VideoBufferClass* buffer, PlayerPPixHand frame, int32_t requestID);
    // Frames handed to a box that was closed get no completion, and the preview draws no more: back to the pool.
    void returnPendingFrames();
    void terminate();

private:
    bool requestOneRenderAtTime(int64_t time, bool forPlayback);
    bool computeNextRenderTime();
    void requestRenderFrames();
    void receiveVideoAction();
    void receiveVideoForPlay();
    void receiveVideoForScrub();
    void queueToHardwareForPlay();
    void queueToHardwareForScrub();
    void queueToLiveWindow();
    void drawLiveWindow(VideoBufferClass* frame);
    void clockCallbackAction();
    void prerollAction(const PlayerPrerollRecord& record);
    void stopAction();
    void setPlaybackSpeedAction(float speed);
    void cancelInFlight(VideoBufferClass* buffer);
    void reportLate(int64_t position);
    bool skipScheduledFrame();
    void signalFifoFull();
    void useAutoDowngradeQuality();
    int64_t boardFrame();
    std::list<VideoBufferClass*>& pool();

    std::unique_ptr<RunLoopThread> m_videoThread, m_liveWindowThread;
    std::mutex m_lockRenderTime;
    NSRef<NSCondition> m_hardwareFifoFullCondition;
    bool m_fifoFullSignalled = false;  // under the condition
    std::atomic<int> m_playMode{kPaused};
    int32_t m_playID;
    uint32_t m_pixelAspectNum, m_pixelAspectDen;
    int32_t m_requestedWidth, m_requestedHeight;
    uint32_t m_renderPixelFormat, m_bufferPixelFormat;
    bool m_frameFits = true;
    int32_t m_playRenderQuality = 2, m_pausedRenderQuality = 2, m_currentRenderQuality = 2;
    int32_t m_playDownSampleFactor = 1, m_pausedDownSampleFactor = 1, m_currentDownSampleFactor = 1;
    int32_t m_playFieldDisplay = 2, m_pausedFieldDisplay = 2, m_currentFieldDisplay = 2;
    std::atomic<bool> m_dynamicPlayback{false};
    uint32_t m_maxHardwareVideoFrame;
    std::atomic<bool> m_activate{false};
    Suites m_suites;
    VelnorSDKSuite* m_velnorSuite;
    PlayerViewParameters m_viewParam{};
    PlayerDisplayParameters m_videoDisplayParam{};
    PlayerViewRect m_viewRect{0, 0, 1, 1};
    std::vector<int64_t> m_droppedFrameTimes;
    std::list<VideoBufferClass*> m_freeVideoPool;  // the scope buffer's own pool
    std::deque<VideoBufferClass*> m_frameReceivedFifo;
    std::deque<VideoBufferClass*> m_frameToPlayFifo;
    std::deque<VideoBufferClass*> m_framePlayingFifo;
    std::deque<VideoBufferClass*> m_frameGPDMAPendingFifo;
    std::atomic<int64_t> m_currentSeqPosInPrTime{0};
    std::unique_ptr<VlnOpenGLView> m_liveWindow;
    std::unique_ptr<VideoBufferClass> m_rgbBuffer;
    std::atomic<uint32_t> m_clockStartTimeInFrames{0};
    int64_t m_ticksPerFrame;
    bool m_isLooping = false;
    int64_t m_inPointPos = 0, m_outPointPos = 0;
    int64_t m_nextRenderTime = 0;  // under m_lockRenderTime
    // The frame at the end of a play without a loop was requested: nothing more is (under m_lockRenderTime).
    bool m_renderedToEnd = false;
    uint64_t m_nextFreeStreamTimeInFrames = 0;
    double m_playSpeed = 1.0;
    std::atomic<bool> m_isLoopFinished{false};
    std::atomic<bool> m_hasDropFrames{false};
    double m_nextScrubPosition = -1.0;  // video thread
    double m_lastcrubToPlayDelayed = -1.0;
    uint32_t m_uiCpuCount;
    uint32_t m_easySegmentDetector = 0;
    AudioThreadClass* m_audioThread;
};
