#include "VideoPlaybackEngine.h"
#include "FeederScheduling.h"
#include "PlayingMode.h"
#include "PrerollWait.h"

#include "PlaybackEngineClass.h"
#include "SdkHold.h"
#include "VelnorPlaybackSDK.h"


#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDate.h>

#include <algorithm>

namespace {

constexpr int kOpenAttempts = 3;
// From its transfer to the box until it has left the output: the scale, the read and both fields.
constexpr int kPeriodsToShowLastFrame = 4;
// A stop's wait for the box to show what it was sent, in half frame periods: from the box's taking of the last
// frame until its first field is out (three vertical syncs at most), and how long the box may take no frame
// before it counts as gone or stuck.
constexpr int kHalfPeriodsToAir = 4;
constexpr int kHalfPeriodsWithoutProgress = 6;

} // namespace

VideoPlaybackEngine::FrameInfo VideoPlaybackEngine::FrameInfo::of(DecompressedBuffer* buffer)
{
    FrameInfo frame;
    buffer->getBufferInfo(&frame.address, &frame.width, &frame.height, &frame.pitch, &frame.number);
    return frame;
}

VideoPlaybackEngine::VideoPlaybackEngine(PlaylistClass* playlist, bool useVout, PlaybackEngineClass* engine)
    : m_useOutput(useVout), m_playbackCondition(NSRef<NSCondition>::adopt(new NSCondition)),
      m_prerollCondition(NSRef<NSCondition>::adopt(new NSCondition)), m_lock(NSRef<NSLock>::adopt(new NSLock)),
      m_playlist(playlist), m_playbackEngine(engine)
{
}

VideoPlaybackEngine::~VideoPlaybackEngine()
{
    terminateObject();
}

VideoPlaybackEngine* VideoPlaybackEngine::feederWithPlaylist(PlaylistClass* playlist, bool useVout,
                                                             PlaybackEngineClass* engine, int32_t* error)
{
    if (!playlist || *error != 0)
        return nullptr;
    auto* feeder = new VideoPlaybackEngine(playlist, useVout, engine);
    if (useVout) {
        if (!SdkHold::acquire(kOpenAttempts)) {
            *error = PlaybackEngineClass::kErrorHardware;
            feeder->release();
            return nullptr;
        }
        getMaxNumberOfVideoFramesVelnorSDK(&feeder->m_maxNumberOfHardwareBuffers);
        SdkHold::release();
    }
    feeder->m_movieReader =
        NSRef<VideoReader>::adopt(VideoReader::readerWithPlaylist(playlist, feeder->m_maxNumberOfHardwareBuffers + 1));
    if (!feeder->m_movieReader) {
        *error = PlaybackEngineClass::kErrorVideoReader;
        feeder->release();
        return nullptr;
    }
    feeder->m_movieReader->setIsLoopingEnabled(true);
    feeder->m_playbackThread = NSRef<NSThread>::adopt(new NSThread([feeder] { feeder->playbackThread(); }));
    feeder->m_playbackThread->setThreadPriority(0.2);
    feeder->m_playbackThread->start();
    return feeder;
}

void VideoPlaybackEngine::setAppCallback(ApplicationCallbackProtocol* callback)
{
    m_appCallback = callback;
    m_movieReader->setAppCallback(callback);
}

void VideoPlaybackEngine::setIsLoopingEnabled(bool enabled)
{
    m_movieReader->setIsLoopingEnabled(enabled);
}

void VideoPlaybackEngine::signal(NSCondition* condition)
{
    condition->lock();
    condition->broadcast();
    condition->unlock();
}

bool VideoPlaybackEngine::play()
{
    if (m_playingMode == kScrubbing)
        m_movieReader->stop();
    m_playStops = m_stops.load();
    m_lastFrameOnBox = 0;
    m_lastFrameTransferred = 0;
    m_playingMode = kPlaying;
    m_movieReader->playAt(m_currentFrameNumber);
    signal(m_playbackCondition);
    return true;
}

bool VideoPlaybackEngine::playFromTo()
{
    if (m_playingMode == kScrubbing)
        m_movieReader->stop();
    m_playStops = m_stops.load();
    m_lastFrameOnBox = 0;
    m_lastFrameTransferred = 0;
    m_playingMode = kPlayingInToOut;
    m_movieReader->playFromTo();
    signal(m_playbackCondition);
    return true;
}

bool VideoPlaybackEngine::scrub(int64_t frame)
{
    m_playingMode = kScrubbing;
    m_movieReader->scrubAt(frame);
    signal(m_playbackCondition);
    return true;
}

bool VideoPlaybackEngine::stop()
{
    m_playingMode = kStopped;
    m_stops++;
    m_lastFrameOnBox = 0;
    m_lastFrameSent = 0;  // the reader forgets its last scrubbed frame too
    signal(m_prerollCondition);
    m_movieReader->stop();
    return true;
}

bool VideoPlaybackEngine::waitForPlay()
{
    m_playbackCondition->lock();
    while (m_playingMode == kStopped && !m_playbackThread->isCancelled())
        m_playbackCondition->wait();
    m_playbackCondition->unlock();
    return !m_playbackThread->isCancelled();
}

void VideoPlaybackEngine::playbackThread()
{
    takeFeederScheduling();
    while (waitForPlay()) {
        DecompressedBuffer* buffer = m_movieReader->getBuffer();
        if (!buffer || m_playingMode == kStopped) {
            if (buffer)
                buffer->releasePixelBuffer();
            if (m_playbackThread->isCancelled())
                break;
            // A play or scrub that follows a stop (a play stops the scrubbing reader first, a window may scrub
            // right after its stop) goes on: this was no end of play.
            int32_t mode = m_playingMode;
            if (mode != kStopped && !m_movieReader->isFinished())
                continue;
            waitForLastFrames();
            // A scrub or play asked for meanwhile keeps its mode.
            const bool ended = m_playingMode.compare_exchange_strong(mode, kStopped);
            if (ApplicationCallbackProtocol* callback = m_appCallback) {
                if (ended && m_movieReader->readError())
                    callback->displayError(PlaybackEngineClass::kErrorMovie);
                callback->sendStopRequest();
            }
            continue;
        }
        sendFrame(buffer);
    }
}

// At the end of the movie or the range the last frames are still queued to the box: the stop request waits until
// they were shown, else the window's stop would cut them off. The last frame's periods on the output are counted in
// machine time from when the box had taken every frame: on a busy computer a pass of this loop takes longer than a
// period, and counting passes held a damaged movie's alert back for seconds.
void VideoPlaybackEngine::waitForLastFrames()
{
    if (!m_useOutput)
        return;
    const double period = moviePeriod();
    double allTaken = -1;
    while (m_playingMode != kStopped && !m_playbackThread->isCancelled()) {
        uint32_t queued = 0;
        if (!getNumberOfQueuedVideoFramesVelnorSDK(&queued))
            return;
        const double now = machineTime();
        if (queued != 0 || sentFrameCount() != 0)
            allTaken = -1;
        else if (allTaken < 0)
            allTaken = now;
        else if (now - allTaken >= kPeriodsToShowLastFrame * period)
            return;
        NSThread::sleepForTimeInterval(period);
    }
}

double VideoPlaybackEngine::machineTime()
{
    NSAutoreleasePool pool;
    return NSDate::date()->timeIntervalSinceReferenceDate();
}

std::string VideoPlaybackEngine::readFailure() const
{
    const int32_t status = m_movieReader->readError();
    if (status == 0)
        return {};
    const std::string frame = "frame " + std::to_string(m_movieReader->readErrorFrame());
    if (status == eofErr)
        return frame + " lies past the end of the file: it was cut short";
    return frame + " cannot be read or decoded (error " + std::to_string(status) + ")";
}

double VideoPlaybackEngine::moviePeriod() const
{
    return 1.0 / std::max(1.0f, m_playlist->getMovieByIndex(0)->movieFps());
}

double VideoPlaybackEngine::outputPeriod() const
{
    const double rate = m_outputFrameRate;
    return rate > 0 ? 1.0 / rate : moviePeriod();
}

void VideoPlaybackEngine::showSentFrames()
{
    if (!m_useOutput)
        return;
    size_t before = 0;
    int stalled = 0;
    for (int drained = 0; drained < kHalfPeriodsToAir;) {
        uint32_t queued = 0;
        if (!getNumberOfQueuedVideoFramesVelnorSDK(&queued))
            return;
        const size_t pending = queued + sentFrameCount();
        drained = pending == 0 ? drained + 1 : 0;
        stalled = pending != 0 && pending == before ? stalled + 1 : 0;
        if (stalled == kHalfPeriodsWithoutProgress)
            return;
        before = pending;
        NSThread::sleepForTimeInterval(outputPeriod() / 2);
    }
    m_lastFrameOnBox = m_lastFrameTransferred.load();
}

void VideoPlaybackEngine::sendFrame(DecompressedBuffer* buffer)
{
    const FrameInfo frame = FrameInfo::of(buffer);
    const int64_t periods = periodsOnOutput(frame.number);
    if (periods == 0) {
        buffer->releasePixelBuffer();
        return;
    }
    m_currentFrameNumber = frame.number;
    ApplicationCallbackProtocol* callback = m_appCallback;
    if (callback) {
        buffer->retainPixelBuffer();
        callback->sendBufferToLiveWindow(buffer);
    }
    if (frame.width != m_codecWidth || frame.height != m_codecHeight) {
        if (callback)
            callback->setupLiveWindow(frame.width, frame.height, false,
                                      m_playlist->getMovieByIndex(0)->pixelAspectRatio());
        m_codecWidth = frame.width;
        m_codecHeight = frame.height;
    }
    if (m_useOutput)
        queueToBox(buffer, frame, periods);
    else
        buffer->releasePixelBuffer();
}

// A played frame stays on for its own duration in the box's frame periods; a scrubbed one is shown once.
int64_t VideoPlaybackEngine::periodsOnOutput(int64_t frameNumber) const
{
    if (m_playingMode != kPlaying && m_playingMode != kPlayingInToOut)
        return 1;
    PlaylistElementClass* movie = m_playlist->getMovieByIndex(0);
    const double rate = m_outputFrameRate > 0 ? m_outputFrameRate.load() : double(movie->movieFps());
    return movie->outputPeriods(frameNumber - 1, movie->countingRate(rate));
}

// Each period's copy is held until the SDK reports it transferred, so the buffer stays alive as long as one is
// queued.
void VideoPlaybackEngine::queueToBox(DecompressedBuffer* buffer, const FrameInfo& frame, int64_t periods)
{
    for (int64_t copy = 0; copy < periods; ++copy) {
        // A stop lets the box show what it was sent: nothing more goes.
        if (copy > 0 && m_playingMode == kStopped)
            break;
        if (copy > 0)
            buffer->retainPixelBuffer();
        m_lock->lock();
        m_decompressedBuffers.push_back(buffer);
        m_lock->unlock();
        bool starving = false;
        // A frame the SDK refused never completes: it leaves the sent list now, so completions free the right ones.
        if (!addToBox(frame, &starving)) {
            removeSent(buffer);
            answerRefusal();
            break;
        }
        // The preroll counts each period's copy: the next may wait for room until the box starts.
        signal(m_prerollCondition);
        ApplicationCallbackProtocol* callback = m_appCallback;
        if (starving && m_playingMode == kPlaying && m_playbackEngine->isPlaying() && callback) {
            callback->displayError(PlaybackEngineClass::kErrorPreroll);
            callback->sendStopRequest();
            break;
        }
    }
    m_prerollCondition->lock();
    m_lastFrameSent = frame.number;
    m_prerollCondition->broadcast();
    m_prerollCondition->unlock();
}

// A box that has not started takes no frame, and a frame waits a second at most for room in its queue: one that
// found none while the play still prerolls (its sound, on a busy computer) is sent again rather than lost.
bool VideoPlaybackEngine::addToBox(const FrameInfo& frame, bool* starving)
{
    for (;;) {
        if (addVideoFrameVelnorSDK(static_cast<uint8_t*>(frame.address), int(frame.width), int(frame.height),
                                   int(frame.pitch), starving))
            return true;
        uint32_t queued = 0;
        const int32_t mode = m_playingMode;
        if ((mode != kPlaying && mode != kPlayingInToOut) || !getNumberOfQueuedVideoFramesVelnorSDK(&queued) ||
            queued < m_maxNumberOfHardwareBuffers)
            return false;
    }
}

// A play whose box is gone ends with its alert. A refusal while the box still answers (a frame it cannot take, or
// a box on its way out) leaves the play going a frame period later: taking the reader's next frame at once would
// spin through its frames without ever waiting.
void VideoPlaybackEngine::answerRefusal()
{
    if (!m_playbackEngine || (m_playingMode != kPlaying && m_playingMode != kPlayingInToOut))
        return;
    if (!PlaybackEngineClass::boxIsGone()) {
        NSThread::sleepForTimeInterval(moviePeriod());
        return;
    }
    m_playingMode = kStopped;
    m_playbackEngine->boxWentAway();
}

bool VideoPlaybackEngine::waitForFrameOnBox(int64_t number, double seconds, const std::function<bool()>& waiting)
{
    const double end = machineTime() + seconds;
    m_prerollCondition->lock();
    while (m_lastFrameSent != number && waiting() && !m_playbackThread->isCancelled()) {
        NSAutoreleasePool pool;
        const double left = end - machineTime();
        if (left <= 0 || !m_prerollCondition->waitUntilDate(NSDate::dateWithTimeIntervalSinceNow(left)))
            break;
    }
    const bool sent = m_lastFrameSent == number;
    m_prerollCondition->unlock();
    return sent;
}

void VideoPlaybackEngine::removeSent(DecompressedBuffer* buffer)
{
    m_lock->lock();
    auto found = std::find(m_decompressedBuffers.begin(), m_decompressedBuffers.end(), buffer);
    const bool held = found != m_decompressedBuffers.end();
    if (held)
        m_decompressedBuffers.erase(found);
    m_lock->unlock();
    if (held)
        buffer->releasePixelBuffer();
}

void VideoPlaybackEngine::videoBufferCompleted()
{
    m_lock->lock();
    DecompressedBuffer* buffer = nullptr;
    if (!m_decompressedBuffers.empty()) {
        buffer = m_decompressedBuffers.front();
        m_decompressedBuffers.pop_front();
    }
    m_lock->unlock();
    if (!buffer)
        return;
    m_lastFrameTransferred = FrameInfo::of(buffer).number;
    buffer->releasePixelBuffer();
}

size_t VideoPlaybackEngine::sentFrameCount()
{
    m_lock->lock();
    const size_t count = m_decompressedBuffers.size();
    m_lock->unlock();
    return count;
}

bool VideoPlaybackEngine::waitForPreroll()
{
    if (!m_useOutput)
        return true;
    return ::waitForPreroll(
        m_prerollCondition.get(), m_maxNumberOfHardwareBuffers, getNumberOfQueuedVideoFramesVelnorSDK,
        [this] { return m_movieReader->isDrained(); }, [this] { return m_stops != m_playStops; });
}

void VideoPlaybackEngine::terminateObject()
{
    if (m_terminated || !m_playbackThread)
        return;
    m_terminated = true;
    stop();
    m_playbackCondition->lock();
    m_playbackThread->cancel();
    m_playbackCondition->broadcast();
    m_playbackCondition->unlock();
    m_movieReader->terminateObject();
    // The thread may still be inside the reader: it is joined before anything it uses goes.
    m_playbackThread->join();
    signal(m_prerollCondition);
    releaseSentFrames();
}

void VideoPlaybackEngine::releaseSentFrames()
{
    m_lock->lock();
    std::deque<DecompressedBuffer*> sent;
    sent.swap(m_decompressedBuffers);
    m_lock->unlock();
    for (DecompressedBuffer* buffer : sent)
        buffer->releasePixelBuffer();
}
