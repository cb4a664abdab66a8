// Decodes the movie's frames one by one into 2vuy pixel buffers on its own thread and queues them, numbered, for
// the video feeder; renders single frames for scrubbing; loops or plays the in-to-out range; supplies frame grabs.
// Frame numbers here are 1-based: frame n is the movie time (n - 1) x timeStep.
#pragma once

#include "ApplicationCallbackProtocol.h"
#include "DecompressedBuffer.h"
#include "PlaylistClass.h"

#include <Foundation/NSLock.h>
#include <Foundation/NSThread.h>

#include <atomic>
#include <deque>
#include <mutex>

class VideoReader : public NSObject
{
public:
    // A started reader (owned by the caller), or null when the visual context takes no image callback.
    static VideoReader* readerWithPlaylist(PlaylistClass* playlist, uint32_t numberOfHardwareBuffers);
    ~VideoReader() override;

    void setAppCallback(ApplicationCallbackProtocol* callback) { m_appCallback = callback; }
    bool playAt(int64_t frame);
    bool playFromTo();
    // Renders the frame on the calling thread; returns once its image was queued, or at once when none was.
    bool scrubAt(int64_t frame);
    void stop();
    // The oldest queued frame, now the caller's, or null at the end of the range or after a stop.
    DecompressedBuffer* getBuffer();
    void waitForDecompression();
    // The range ended without looping and every frame was handed out.
    bool isDrained() const { return m_isMovieFinished && m_numberOfQueuedFrames == 0; }
    // The range ended without looping; frames may still be queued.
    bool isFinished() const { return m_isMovieFinished; }
    // The play ended early: a frame could not be read or decoded (the movie toolbox's code, 0 when none).
    int32_t readError() const { return m_readError; }
    // The 0-based frame that could not be had.
    int64_t readErrorFrame() const { return m_readErrorFrame; }
    void setIsLoopingEnabled(bool enabled) { m_loopPlayback = enabled; }
    void queueFrameGrabImage();
    // The box shows none of this reader's frames (it was given back meanwhile): a scrub to the frame scrubbed to
    // last renders it again.
    void forgetScrubFrame() { m_lastScrubFrameNumber = -1; }
    void flush();
    void terminateObject();

    // The image callback's hand-over of a new image.
    void retainCVPixelBuffer(CVPixelBufferRef pixelBuffer);

private:
    explicit VideoReader(PlaylistClass* playlist);
    bool start();
    void readerThread();
    bool waitForWork();
    void decodeStep();
    void renderAt(int64_t time, bool forceRedraw);
    void sendFrameGrab(CVPixelBufferRef pixelBuffer);
    static void imageAvailable(QTVisualContextRef context, const CVTimeStamp* timeStamp, void* refCon);

    NSRef<PlaylistClass> m_playlist;
    NSRef<PlaylistElementClass> m_currentMovie;
    NSRef<NSThread> m_readerThread;
    NSRef<NSLock> m_decompressedBufferLock;
    NSRef<NSCondition> m_readerCondition;
    NSRef<NSCondition> m_queuedCondition;
    NSRef<NSCondition> m_isProcessingCondition;
    // Every task call on the movie: the decode thread, scrubs and stops come from different threads.
    std::mutex m_movieLock;
    std::deque<DecompressedBuffer*> m_decompressedBuffers;
    std::atomic<int32_t> m_numberOfQueuedFrames{0};
    int64_t m_currentDisplayTime = -1;
    std::atomic<int64_t> m_frameNumber{1};
    std::atomic<int64_t> m_displayFrameNumber{1};
    std::atomic<int64_t> m_inPoint{1};
    std::atomic<int64_t> m_outPoint{1};
    std::atomic<int64_t> m_lastScrubFrameNumber{-1};
    std::atomic<bool> m_isGopDecompressed{false};
    bool m_isProcessing = false;
    std::atomic<bool> m_loopPlayback{false};
    std::atomic<bool> m_isMovieFinished{false};
    std::atomic<int32_t> m_readError{0};
    std::atomic<int64_t> m_readErrorFrame{0};
    std::atomic<bool> m_getFrameGrabImage{false};
    std::atomic<int32_t> m_playingMode{0};
    std::mutex m_frameGrabLock;
    CVPixelBufferRef m_frameGrabImage = nullptr;
    std::atomic<ApplicationCallbackProtocol*> m_appCallback{nullptr};
    bool m_terminated = false;
};
