// The video feeder: takes decoded frames from the video reader, hands each to the preview and queues it to the box,
// keeping it until the SDK reports it transferred.
#pragma once

#include "ApplicationCallbackProtocol.h"
#include "PlaylistClass.h"
#include "VideoReader.h"

#include <Foundation/NSLock.h>
#include <Foundation/NSThread.h>

#include <atomic>
#include <deque>
#include <functional>
#include <string>

class PlaybackEngineClass;

class VideoPlaybackEngine : public NSObject
{
public:
    // A started feeder (owned by the caller), or null with *error set: 4 when the SDK cannot be opened, 6 when the
    // reader cannot be made. Null without a code when *error is already set or there is no playlist.
    static VideoPlaybackEngine* feederWithPlaylist(PlaylistClass* playlist, bool useVout, PlaybackEngineClass* engine,
                                                   int32_t* error);
    ~VideoPlaybackEngine() override;

    void setAppCallback(ApplicationCallbackProtocol* callback);
    void setCurrentMovie(int32_t index) { m_currentMovieId = index; }
    void setIsLoopingEnabled(bool enabled);
    // The frame rate of the box's display mode, which a frame's duration is counted in; the movie's own until set.
    void setOutputFrameRate(double rate) { m_outputFrameRate = rate; }
    bool play();
    bool playFromTo();
    bool scrub(int64_t frame);
    bool stop();
    // False after 5 s in which no frame was queued, or once a stop came.
    bool waitForPreroll();
    void waitForDecompression() { m_movieReader->waitForDecompression(); }
    void queueFrameGrabImage() { m_movieReader->queueFrameGrabImage(); }
    void forgetScrubFrame() { m_movieReader->forgetScrubFrame(); }
    // Waits at most `seconds` of machine time, while `waiting` holds, until frame `number` (1-based) was handed to the
    // box; true when it was. A frame scrubbed to again (which the reader does not render twice) was at once.
    bool waitForFrameOnBox(int64_t number, double seconds, const std::function<bool()>& waiting);
    void videoBufferCompleted();
    // Called by a stop once no frame is sent any more: lets the box show the frames it was sent, so that it ends on
    // the last of them (its queue runs a few frames ahead of its output, and cutting them off would leave it on a
    // frame the window cannot know). A box that takes no frame for a while (pulled out, or stuck) ends the wait.
    void showSentFrames();
    // The 0-based frame the box ended on at the last stop that let it show its frames, -1 when unknown.
    int64_t lastFrameOnBox() const { return m_lastFrameOnBox - 1; }
    void terminateObject();

    // Why the play ended early, in words ("frame 66 lies past the end of the file: it was cut short"); empty when
    // every frame could be read.
    std::string readFailure() const;
    // Frames handed to the SDK and not yet completed.
    size_t sentFrameCount();
    // Lets go of the frames sent to the box: at the end, or when the box is gone and will never complete them.
    void releaseSentFrames();

private:
    VideoPlaybackEngine(PlaylistClass* playlist, bool useVout, PlaybackEngineClass* engine);
    void playbackThread();
    bool waitForPlay();
    void waitForLastFrames();
    static double machineTime();
    // Where a decoded frame's pixels lie, its size and its number.
    struct FrameInfo {
        void* address = nullptr;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t pitch = 0;
        int64_t number = 0;

        static FrameInfo of(DecompressedBuffer* buffer);
    };

    void sendFrame(DecompressedBuffer* buffer);
    int64_t periodsOnOutput(int64_t frameNumber) const;
    double moviePeriod() const;
    double outputPeriod() const;
    bool addToBox(const FrameInfo& frame, bool* starving);
    void queueToBox(DecompressedBuffer* buffer, const FrameInfo& frame, int64_t periods);
    void removeSent(DecompressedBuffer* buffer);
    void answerRefusal();
    void signal(NSCondition* condition);

    bool m_useOutput;
    std::atomic<int32_t> m_currentMovieId{0};
    uint32_t m_codecWidth = 0;
    uint32_t m_codecHeight = 0;
    uint32_t m_maxNumberOfHardwareBuffers = 5;
    std::atomic<int64_t> m_currentFrameNumber{1};
    std::atomic<int64_t> m_lastFrameOnBox{0};         // 1-based, 0 for none
    std::atomic<int64_t> m_lastFrameTransferred{0};  // 1-based, 0 for none
    std::atomic<int64_t> m_lastFrameSent{0};   // the last frame handed to the box since a stop, 1-based
    std::atomic<double> m_outputFrameRate{0.0};
    NSRef<NSThread> m_playbackThread;
    NSRef<NSCondition> m_playbackCondition;
    NSRef<NSCondition> m_prerollCondition;
    NSRef<NSLock> m_lock;
    NSRef<PlaylistClass> m_playlist;
    std::atomic<int32_t> m_playingMode{0};
    // Stops asked for so far, and how many there were when the latest play began: its preroll ends with the next.
    std::atomic<uint32_t> m_stops{0};
    std::atomic<uint32_t> m_playStops{0};
    NSRef<VideoReader> m_movieReader;
    PlaybackEngineClass* m_playbackEngine;
    std::deque<DecompressedBuffer*> m_decompressedBuffers;
    std::atomic<ApplicationCallbackProtocol*> m_appCallback{nullptr};
    bool m_terminated = false;
};
