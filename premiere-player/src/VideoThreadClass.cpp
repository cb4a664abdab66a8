/*
 * Runs the video side of a player: it asks the host to render frames, collects the answers, hands
 * them to the output box and draws them in the live window. A pool buffer moves from the received
 * queue to the to-play queue, then sits in the transfer queue and the preview queue at once until
 * both uses are released. Completions, frame-clock ticks and mode changes are mostly posted to one
 * pipeline thread, while a second thread draws the preview. The player lock guards the queues and
 * a separate lock guards the render schedule; where both are held, the player lock is taken first.
 * A play needs a preroll that fills the box before it starts, and a stop returns to paused mode,
 * where scrubbing shows only the newest finished frame.
 */
#include "VideoThreadClass.h"

#include "AudioThreadClass.h"
#include "PlayerLock.h"
#include "PlayerLog.h"
#include "VelnorSDKSuite.h"

#include <Foundation/NSDate.h>
#include <Foundation/NSThread.h>
#include <Machine/Clock.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

constexpr double kStopWaitSeconds = 1.0;
constexpr double kPrerollWaitSeconds = 6.0;
constexpr double kPreviewPollSeconds = 0.0006;

// The clock counts nanoseconds, so 6.0 seconds becomes 6,000,000,000 before the comparison.
bool secondsPassedSince(Machine::Time start, double seconds)
{
    return Machine::Clock::get().now() - start >= Machine::Time(seconds * 1e9);
}

}  // namespace

// The formats and the frame size are derived from the width, so the fallback size has to be
// settled first. The view and the two threads exist even when the sequence is too large for the
// buffers; only the BGRA buffer is left out then, and drawLiveWindow checks for that.
VideoThreadClass::VideoThreadClass(const PlayerCreationRecord& creation, const Suites& suites,
                                   VelnorSDKSuite* velnorSuite, int64_t ticksPerFrame, AudioThreadClass* audioThread,
                                   uint32_t cpuCount)
    : m_hardwareFifoFullCondition(NSRef<NSCondition>::adopt(new NSCondition)), m_playID(creation.playerID),
      m_pixelAspectNum(creation.pixelAspectNum), m_pixelAspectDen(creation.pixelAspectDen),
      m_requestedWidth(creation.width), m_requestedHeight(creation.height),
      m_maxHardwareVideoFrame(velnorSuite->getMaxNumberOfVideoFrames()), m_suites(suites), m_velnorSuite(velnorSuite),
      m_ticksPerFrame(ticksPerFrame), m_uiCpuCount(cpuCount), m_audioThread(audioThread)
{
    // One side below 64 replaces both: 1920x32 becomes 720x480, not 1920x480.
    if (m_requestedWidth < 64 || m_requestedHeight < 64) {
        m_requestedWidth = 720;
        m_requestedHeight = 480;
    }
    m_renderPixelFormat = renderFormatFor(m_requestedWidth);
    m_bufferPixelFormat = bufferFormatFor(m_requestedWidth);
    size_t frameBytes = size_t(VideoBufferClass::rowBytesFor(m_bufferPixelFormat, m_requestedWidth)) * size_t(m_requestedHeight);
    // The limit is 8,294,400 bytes: rows of 7680 bytes fit up to exactly 1080 lines. When the size
    // is over it, requestOneRenderAtTime and putFrame turn every frame away before touching a
    // buffer.
    m_frameFits = frameBytes <= size_t(1920 * 1080 * 4);
    if (!m_frameFits)
        LogMessage("VideoThreadClass", "a %dx%d sequence does not fit the frame buffers: no frame will be rendered",
                   m_requestedWidth, m_requestedHeight);
    m_liveWindow = std::make_unique<VlnOpenGLView>();
    // A zero denominator would make the division meaningless, so the aspect falls back to square
    // pixels.
    m_liveWindow->setupOpenGL(m_requestedWidth, m_requestedHeight, m_bufferPixelFormat,
                              m_pixelAspectDen ? float(m_pixelAspectNum) / float(m_pixelAspectDen) : 1.0f);
    m_videoThread = std::make_unique<RunLoopThread>("video pipeline");
    m_liveWindowThread = std::make_unique<RunLoopThread>("live window");
    // This buffer holds the converted picture for drawLiveWindow. It is tied to this object's own
    // list instead of the shared pool, so it does not take a buffer away from rendering.
    if (m_frameFits)
        m_rgbBuffer = std::make_unique<VideoBufferClass>(m_requestedWidth, m_requestedHeight, kPlayerFormatBGRA,
                                                         suites.ppix, suites.imageProc, this, &m_freeVideoPool);
}

VideoThreadClass::~VideoThreadClass()
{
    terminate();
}

// The free list belongs to the suite object, not to this class. Callers here hold the player lock
// while they look at it or take from it.
std::list<VideoBufferClass*>& VideoThreadClass::pool()
{
    return m_velnorSuite->freeBuffers();
}

// Whole frames the box's clock has counted: tick 2500 at 1000 ticks per frame gives 2. The divisor
// is checked because the suite could leave or set it to zero.
int64_t VideoThreadClass::boardFrame()
{
    uint64_t tick = 0;
    uint32_t ticksPerFrame = 1;
    m_velnorSuite->getClockTick(&tick, &ticksPerFrame);
    return int64_t(tick / (ticksPerFrame ? ticksPerFrame : 1));
}

// ---- Render requests and completions ------------------------------------------------------------------------

bool VideoThreadClass::requestOneRenderAtTime(int64_t time, bool forPlayback)
{
    VideoBufferClass* buffer = nullptr;
    PlayerPPixHand frame = nullptr;
    int32_t requestID = VideoBufferClass::kUnanswered;
    {
        // The lock stays held from taking the buffer until it is in the received queue with its
        // ID, so no other holder of the lock sees a half-prepared request.
        PlayerLockHold hold(playerLock());
        // A playback request is refused once the mode is paused, which ends a running request loop
        // after a stop. Scrub and refresh requests pass false because they run while paused.
        if ((forPlayback && m_playMode == kPaused) || pool().empty() || !m_frameFits)
            return false;
        buffer = pool().front();
        // The description is checked while the buffer is still in the pool, so a failure here
        // needs no return.
        if (!buffer->describe(m_requestedWidth, m_requestedHeight, m_bufferPixelFormat))
            return false;
        pool().pop_front();
        buffer->videoThreadPtr = this;
        buffer->ppixSuite = m_suites.ppix;
        buffer->imageProcSuite = m_suites.imageProc;
        buffer->streamTimeInFrames = m_nextFreeStreamTimeInFrames;
        buffer->seqPosInPrTime = time;
        buffer->clear();
        buffer->outputToHardware = buffer->outputToLiveWindow = true;
        // This marker makes receiveVideo wait if the answer arrives before the real ID is stored
        // below.
        buffer->requestID = VideoBufferClass::kUnanswered;
        buffer->downSampleFactor = std::max(m_currentDownSampleFactor, 1);
        int32_t fields = (m_dynamicPlayback || m_currentFieldDisplay < 2) ? 0 : 1;
        const uint32_t formats[2] = {m_renderPixelFormat, kPlayerFormatBGRA};
        // The rectangle's order is top, left, bottom, right, so height comes before width. With a
        // factor of 2, a 1920x1080 request asks for 960x540.
        PlayerRect16 rect{0, 0, int16_t(m_requestedHeight / buffer->downSampleFactor),
                          int16_t(m_requestedWidth / buffer->downSampleFactor)};
        int32_t result = m_suites.render->requestRender(m_playID, time, buffer, &requestID, &frame, formats, 2, &rect,
                                                        m_pixelAspectNum, m_pixelAspectDen, m_currentRenderQuality, 26,
                                                        fields);
        // Two results count as accepted: pending, to be answered later, and OK with a frame
        // already in hand. OK without a frame is handled as a refusal.
        bool taken = result == kPlayerHostRenderPending || (result == kPlayerHostOK && frame);
        if (!taken) {
            // A refusal ends playback as a whole. prerollAction looks for this mode after a failed
            // request to tell a refusal from an empty pool.
            m_playMode = kPaused;
            buffer->returnToPool();
            return false;
        }
        buffer->requestID = requestID;
        m_frameReceivedFifo.push_back(buffer);
    }
    // A frame delivered on the spot takes the same path as a later answer. The call is made after
    // the lock is released, so the pixel conversion does not run under it.
    if (frame)
        receiveVideo(buffer, frame, requestID);
    return true;
}

// Takes over the frame: each path disposes of it if there is one. The pixels are converted without
// the player lock, then the buffer is marked ready and the pipeline thread is told to sort the
// queues.
void VideoThreadClass::receiveVideo(VideoBufferClass* buffer, PlayerPPixHand frame, int32_t requestID)
{
    bool canceled;
    // The ID is written under the player lock, so the loop lets go of the lock on each round and
    // yields until requestOneRenderAtTime has stored it.
    for (;;) {
        {
            PlayerLockHold hold(playerLock());
            if (buffer->requestID != VideoBufferClass::kUnanswered) {
                canceled = buffer->isCanceled || !frame;
                break;
            }
        }
        std::this_thread::yield();
    }
    if (buffer->requestID != requestID) {  // the buffer went to another request meanwhile
        if (frame)
            m_suites.ppix->dispose(frame);
        return;
    }
    int32_t quality;
    {
        PlayerLockHold hold(playerLock());
        quality = m_currentRenderQuality;
    }
    if (!canceled && !buffer->fillWithVideoData(frame, quality))
        canceled = true;
    {
        PlayerLockHold hold(playerLock());
        // The flag is combined with its present value because the buffer may have been canceled
        // while the pixels were being converted.
        buffer->isCanceled = buffer->isCanceled || canceled;
        // Canceled and failed buffers are marked ready too. The received queue gives up a canceled
        // buffer only once it is ready, so without this it would stay there and be missing from
        // the pool.
        buffer->isReadyToSend = true;
    }
    if (frame)
        m_suites.ppix->dispose(frame);
    m_videoThread->post([this] { receiveVideoAction(); });
}

// Callers hold the player lock. The buffer stays in the received queue, since the answer still
// refers to it; it goes back to the pool when that answer has come. Calling this again on the same
// buffer does not send a second cancel to the host.
void VideoThreadClass::cancelInFlight(VideoBufferClass* buffer)
{
    bool wasCanceled = buffer->isCanceled;
    buffer->isCanceled = true;
    if (!wasCanceled && !buffer->isReadyToSend && buffer->requestID != VideoBufferClass::kUnanswered)
        m_suites.render->cancelRender(m_playID, buffer->requestID);
}

void VideoThreadClass::receiveVideoAction()
{
    switch (m_playMode) {
    case kPlaying:
        receiveVideoForPlay();
        break;
    // Clock ticks hand nothing to the box during a preroll, so each finished frame has to push the
    // queue on itself.
    case kPrerolling:
        receiveVideoForPlay();
        queueToHardwareForPlay();
        break;
    // This also covers the wait before a preroll, when leftover answers from scrubbing still have
    // to be cleared out.
    default:
        receiveVideoForScrub();
        break;
    }
}

// Moves finished frames on in the order they were asked for. With A ready, B canceled but
// unanswered, C ready and D pending, A and C move on, B is stepped over and D stops the pass.
void VideoThreadClass::receiveVideoForPlay()
{
    PlayerLockHold hold(playerLock());
    for (auto entry = m_frameReceivedFifo.begin(); entry != m_frameReceivedFifo.end();) {
        VideoBufferClass* buffer = *entry;
        if (buffer->isCanceled && !buffer->isReadyToSend) {
            ++entry;  // its answer is still to come
            continue;
        }
        if (!buffer->isReadyToSend)
            break;  // frames leave in request order
        entry = m_frameReceivedFifo.erase(entry);
        if (buffer->isCanceled)
            buffer->returnToPool();
        else
            m_frameToPlayFifo.push_back(buffer);
    }
}

// Keeps only the newest finished frame. With A pending, B ready, C ready and D pending, C moves
// on, B returns to the pool, A is canceled but stays queued for its answer, and D is left to
// finish.
void VideoThreadClass::receiveVideoForScrub()
{
    PlayerLockHold hold(playerLock());
    std::erase_if(m_frameReceivedFifo, [](VideoBufferClass* buffer) {
        if (!(buffer->isCanceled && buffer->isReadyToSend))
            return false;
        buffer->returnToPool();
        return true;
    });
    auto newest = std::find_if(m_frameReceivedFifo.rbegin(), m_frameReceivedFifo.rend(),
                               [](VideoBufferClass* buffer) { return buffer->isReadyToSend && !buffer->isCanceled; });
    if (newest == m_frameReceivedFifo.rend())
        return;
    VideoBufferClass* chosen = *newest;
    // The loop needs no end check because the chosen buffer is known to be in the queue, and only
    // older ones before it are erased.
    for (auto entry = m_frameReceivedFifo.begin(); *entry != chosen;) {
        VideoBufferClass* older = *entry;
        if (older->isReadyToSend && !older->isCanceled) {
            entry = m_frameReceivedFifo.erase(entry);
            older->returnToPool();
            continue;
        }
        if (!older->isCanceled)
            cancelInFlight(older);
        ++entry;
    }
    m_frameReceivedFifo.erase(std::find(m_frameReceivedFifo.begin(), m_frameReceivedFifo.end(), chosen));
    m_frameToPlayFifo.push_back(chosen);
}

// ---- Playing ---------------------------------------------------------------------------------------------------

bool VideoThreadClass::computeNextRenderTime()
{
    // computeNextRenderTime takes this lock itself, so callers must have let go of it. The player
    // lock may already be held, but must not be taken in here.
    std::lock_guard hold(m_lockRenderTime);
    // The step carries the direction: speed -2 at 1000 ticks per frame gives -2000.
    int64_t step = std::llround(m_playSpeed * double(m_ticksPerFrame));
    // Played backwards, the range ends at the in point and a loop starts again at the out point.
    const bool backwards = step < 0;
    const int64_t last = backwards ? m_inPointPos : m_outPointPos;
    const int64_t restart = backwards ? m_outPointPos : m_inPointPos;
    auto past = [backwards, last](int64_t time) { return backwards ? time <= last : time >= last; };
    bool end = false;
    // A loop wraps on reaching the end point, so with a step of 10 and an out point of 100, 90 is
    // followed by the in point and 100 itself is not scheduled.
    if (m_isLooping) {
        m_nextRenderTime += step;
        if (past(m_nextRenderTime))
            m_nextRenderTime = restart;
    } else if (m_nextRenderTime == last) {
        end = true;
    } else if (m_playMode == kPlaying || m_playMode == kPrerolling) {
        // An overshoot is clamped so the last position is still rendered. With a step of 10 and an
        // out point of 100, 95 moves to 100 and reports no end; the next call finds 100 and
        // reports it.
        m_nextRenderTime += step;
        if (past(m_nextRenderTime))
            m_nextRenderTime = last;
    } else {
        end = true;
    }
    m_nextRenderTime = std::max<int64_t>(m_nextRenderTime, 0);
    // The stream frame number advances together with the schedule, including for skipped frames.
    // That keeps later frames matched to the clock.
    if (!end)
        ++m_nextFreeStreamTimeInFrames;
    // The end is remembered so that later ticks ask for nothing more. A new preroll or a speed
    // change clears it.
    m_renderedToEnd = m_renderedToEnd || end;
    return end;
}

// Asks for frames until the pool is empty, enough are in flight, the range is done or a request
// fails. The position is advanced only after a successful request, so a failed one leaves the
// schedule where it was.
void VideoThreadClass::requestRenderFrames()
{
    for (;;) {
        {
            PlayerLockHold hold(playerLock());
            // The test runs before a request is added, so with 8 processors it still passes at 9
            // in flight and stops at 10.
            if (pool().empty() || m_frameReceivedFifo.size() > m_uiCpuCount + 1)
                return;
        }
        int64_t time;
        {
            std::lock_guard hold(m_lockRenderTime);
            if (m_renderedToEnd)
                return;
            time = m_nextRenderTime;
        }
        if (!requestOneRenderAtTime(time, true) || computeNextRenderTime())
            return;
    }
}

void VideoThreadClass::reportLate(int64_t position)
{
    // The render schedule skips a frame; only at normal speed is it a drop the user hears about.
    if (skipScheduledFrame() && m_playSpeed == 1.0) {
        m_hasDropFrames = true;
        m_droppedFrameTimes.push_back(position);
    }
}

// A late box skips frames of the schedule that were not asked for yet, but never the range's last one: a play that
// does not loop ends when that frame is shown, so it is always asked for, however late the start.
bool VideoThreadClass::skipScheduledFrame()
{
    {
        std::lock_guard hold(m_lockRenderTime);
        const bool backwards = m_playSpeed < 0;
        if (!m_isLooping && m_nextRenderTime == (backwards ? m_inPointPos : m_outPointPos))
            return false;
    }
    // The check above has its own scope because computeNextRenderTime takes the same lock. A true
    // result means a frame really was skipped, and only then does reportLate count a drop.
    return !computeNextRenderTime();
}

// The flag is set under the condition's lock, so preroll sees the signal even if it comes before
// the wait begins.
void VideoThreadClass::signalFifoFull()
{
    m_hardwareFifoFullCondition->lock();
    m_fifoFullSignalled = true;
    m_hardwareFifoFullCondition->signal();
    m_hardwareFifoFullCondition->unlock();
}

// Hands finished frames to the box until it is full, the next frame is not yet due or none is
// left. In a preroll the due time is ignored, since the aim is to fill the box before the clock
// matters.
void VideoThreadClass::queueToHardwareForPlay()
{
    // The frame due is the one the box shows after those it holds at the start of the pass; frames handed in the
    // pass count only toward the box's limit, so one late frame does not make every later one of the pass late.
    const uint32_t queued = m_velnorSuite->getNumberOfQueuedVideoFrames();
    // One place is left free. With a maximum of 8 and 5 queued, the pass hands over 2 frames and
    // then signals that the box is full.
    const uint32_t limit = m_maxHardwareVideoFrame > 0 ? m_maxHardwareVideoFrame - 1 : 0;
    for (uint32_t handed = 0;; ++handed) {
        if (queued + handed >= limit) {
            signalFifoFull();
            return;
        }
        if (m_playMode == kPaused)
            return;
        VideoBufferClass* current = nullptr;
        {
            PlayerLockHold hold(playerLock());
            // With the board at frame 110, 3 frames queued and a start at 100, the due frame is
            // 14. Frame 12 is sent but reported late, 14 is on time and 16 waits for a later tick.
            int64_t due = boardFrame() + int64_t(queued) + 1 - int64_t(m_clockStartTimeInFrames.load());
            if (!m_frameToPlayFifo.empty()) {
                VideoBufferClass* oldest = m_frameToPlayFifo.front();
                if (int64_t(oldest->streamTimeInFrames) <= due || m_playMode == kPrerolling) {
                    current = oldest;
                    m_frameToPlayFifo.pop_front();
                    // Two uses have to be released before the buffer is free: the transfer, ended
                    // by signalVideoCallback, and the preview, ended by queueToLiveWindow.
                    current->repeatCount = 2;
                    if (m_playMode == kPlaying && int64_t(current->streamTimeInFrames) < due)
                        reportLate(current->seqPosInPrTime);
                }
            } else if (m_playMode == kPlaying && queued + handed == 0) {
                reportLate(m_currentSeqPosInPrTime);
            }
            if (!current)
                return;
            // The buffer is queued before the transfer starts, so a completion that comes quickly
            // finds it.
            m_frameGPDMAPendingFifo.push_back(current);
        }
        int32_t factor = std::max(current->downSampleFactor, 1);
        bool starving = false;
        bool sent = current->outputToHardware &&
                    m_velnorSuite->addVideoFrame(current->data(), current->width / factor, current->height / factor,
                                                 current->rowByte, &starving);
        PlayerLockHold hold(playerLock());
        if (!sent) {
            // The lock was released during the transfer call, so the entry is searched for from
            // the back instead of assumed to be last. The next reverse iterator's base points at
            // the found element itself.
            auto entry = std::find(m_frameGPDMAPendingFifo.rbegin(), m_frameGPDMAPendingFifo.rend(), current);
            if (entry != m_frameGPDMAPendingFifo.rend())
                m_frameGPDMAPendingFifo.erase(std::next(entry).base());
            current->returnToPool();
            return;
        }
        m_currentSeqPosInPrTime = current->seqPosInPrTime;
        if (current->outputToLiveWindow)
            m_framePlayingFifo.push_back(current);
        else
            current->releaseUse();
    }
}

// Each tick posts the preview and the pipeline work to their own threads, so the clock's caller
// waits for neither. A deactivated player ignores ticks.
void VideoThreadClass::signalClockCallback(uint32_t)
{
    if (!m_activate)
        return;
    m_liveWindowThread->post([this] { queueToLiveWindow(); });
    m_videoThread->post([this] { clockCallbackAction(); });
}

// The two preroll modes do nothing here: the requests come from prerollAction and the handover
// from receiveVideoAction.
void VideoThreadClass::clockCallbackAction()
{
    if (m_playMode == kPlaying) {
        requestRenderFrames();
        queueToHardwareForPlay();
    } else if (m_playMode == kPaused) {
        queueToHardwareForScrub();
    }
}

// Each call releases the oldest transfer, which relies on transfers finishing in the order they
// were handed over. The queue can be empty if returnPendingFrames has already released them.
void VideoThreadClass::signalVideoCallback()
{
    m_videoThread->post([this] {
        PlayerLockHold hold(playerLock());
        if (m_frameGPDMAPendingFifo.empty())
            return;
        VideoBufferClass* done = m_frameGPDMAPendingFifo.front();
        m_frameGPDMAPendingFifo.pop_front();
        done->releaseUse();
    });
}

// ---- Paused and scrubbing --------------------------------------------------------------------------------------

void VideoThreadClass::useAutoDowngradeQuality()
{
    if (m_requestedWidth > 720 && m_currentDownSampleFactor <= 1)
        m_currentDownSampleFactor = 2;
}

// One paused tick. A scrub position of zero or more is a new request; a negative one counts quiet
// ticks since the last request. It renders the wanted position, or defers it when too much is in
// flight, then shows the newest finished frame.
void VideoThreadClass::queueToHardwareForScrub()
{
    ++m_nextFreeStreamTimeInFrames;
    if (m_nextScrubPosition < 0)
        m_nextScrubPosition -= 1;
    else
        m_lastcrubToPlayDelayed = m_nextScrubPosition;
    size_t inFlight;
    {
        PlayerLockHold hold(playerLock());
        inFlight = m_frameReceivedFifo.size();
    }
    // The deferred position is cleared even if the request fails, so it is tried once and not on
    // each following tick.
    auto renderWaiting = [this] {
        if (m_lastcrubToPlayDelayed < 0)
            return;
        requestOneRenderAtTime(int64_t(m_lastcrubToPlayDelayed), false);
        m_lastcrubToPlayDelayed = -1.0;
    };
    // The counter is set to -1 when a scrub is handled, so the sixth quiet tick after it reaches
    // -7 and gets here. The position left over is rendered now, because no newer one has replaced
    // it.
    if (m_nextScrubPosition < -6.0) {
        renderWaiting();
        PlayerLockHold hold(playerLock());
        // The oldest and the newest request are kept and those between are canceled: with 5 in
        // flight, indexes 1 to 3.
        if (m_frameReceivedFifo.size() >= 3)
            for (size_t i = 1; i + 1 < m_frameReceivedFifo.size(); ++i)
                cancelInFlight(m_frameReceivedFifo[i]);
    } else if (m_nextScrubPosition >= 0) {
        {
            PlayerLockHold hold(playerLock());
            // With six or more in flight the position stays deferred and the resolution drops.
            // Returning to the play quality takes 16 scrub ticks with at most one frame in flight;
            // ticks with 2 to 5 neither count nor reset.
            if (inFlight >= 6) {
                useAutoDowngradeQuality();
                m_easySegmentDetector = 16;
            } else if (inFlight <= 1 && m_easySegmentDetector > 0 && --m_easySegmentDetector == 0 &&
                       m_currentDownSampleFactor == 2) {
                usePlayQuality();
            }
        }
        if (inFlight < 6)
            renderWaiting();
        m_nextScrubPosition = -1.0;
    }
    // Frames already waiting in the box would delay the new one, so it stays queued here for a
    // later tick.
    if (m_velnorSuite->getNumberOfQueuedVideoFrames() >= 3)
        return;
    PlayerLockHold hold(playerLock());
    if (m_frameToPlayFifo.empty())
        return;
    VideoBufferClass* newest = m_frameToPlayFifo.back();
    m_frameToPlayFifo.pop_back();
    for (VideoBufferClass* older : m_frameToPlayFifo)
        older->returnToPool();
    m_frameToPlayFifo.clear();
    m_currentSeqPosInPrTime = newest->seqPosInPrTime;
    bool toPreview = newest->outputToLiveWindow;
    // One use is for the transfer and one for the preview. If the transfer is not made, its use is
    // released at the end, which frees a buffer that has no preview either.
    newest->repeatCount += toPreview ? 2 : 1;
    bool sent = false;
    if (m_activate && newest->outputToHardware) {
        m_frameGPDMAPendingFifo.push_back(newest);
        int32_t factor = std::max(newest->downSampleFactor, 1);
        bool starving = false;
        sent = m_velnorSuite->addVideoFrame(newest->data(), newest->width / factor, newest->height / factor,
                                            newest->rowByte, &starving);
        // The lock is held throughout, so the last entry is still this buffer and no search is
        // needed.
        if (!sent)
            m_frameGPDMAPendingFifo.pop_back();
    }
    if (toPreview)
        m_framePlayingFifo.push_back(newest);
    if (!sent)
        newest->releaseUse();
}

// Posted so that the position changes only on the pipeline thread. Of several scrubs between two
// ticks, the last one wins.
void VideoThreadClass::scrubAtPosition(int64_t position)
{
    m_videoThread->post([this, position] { m_nextScrubPosition = double(position); });
}

// Drops only a position a tick has already picked up and deferred; one still waiting for its first
// tick is kept.
void VideoThreadClass::clearDeferredScrub()
{
    m_videoThread->post([this] { m_lastcrubToPlayDelayed = -1.0; });
}

void VideoThreadClass::setCurrentSeqPosInPrTime(int64_t position)
{
    m_currentSeqPosInPrTime = position;
}

// Renders the current position again, for instance after a settings change while paused. During
// playback it does nothing, since new frames keep coming anyway.
void VideoThreadClass::refreshOutput()
{
    if (m_playMode == kPlaying)
        return;
    m_videoThread->post([this] {
        m_nextFreeStreamTimeInFrames = 0;
        if (m_activate)
            requestOneRenderAtTime(m_currentSeqPosInPrTime, false);
    });
}

// Shows a frame the caller already has. It enters the received queue as a finished request and
// then follows the usual path. The frame is not disposed of here, so it stays the caller's, and it
// is silently skipped when no buffer can be used.
void VideoThreadClass::putFrame(PlayerPPixHand frame, bool atOutput, bool atLiveWindow)
{
    {
        PlayerLockHold hold(playerLock());
        if (pool().empty() || !m_frameFits)
            return;
        VideoBufferClass* buffer = pool().front();
        if (buffer->isCanceled || !buffer->describe(m_requestedWidth, m_requestedHeight, m_bufferPixelFormat))
            return;
        pool().pop_front();
        buffer->videoThreadPtr = this;
        buffer->ppixSuite = m_suites.ppix;
        buffer->imageProcSuite = m_suites.imageProc;
        buffer->isReadyToSend = true;
        buffer->isCanceled = false;
        buffer->seqPosInPrTime = m_currentSeqPosInPrTime;
        buffer->outputToHardware = atOutput;
        buffer->outputToLiveWindow = atLiveWindow;
        buffer->requestID = 0;
        buffer->downSampleFactor = 1;
        if (!buffer->fillWithVideoData(frame, m_currentRenderQuality)) {
            buffer->returnToPool();
            return;
        }
        m_frameReceivedFifo.push_back(buffer);
    }
    m_videoThread->post([this] { receiveVideoAction(); });
}

// ---- The preview -----------------------------------------------------------------------------------------------

void VideoThreadClass::queueToLiveWindow()
{
    PlayerLockHold hold(playerLock());
    if (m_framePlayingFifo.empty())
        return;
    VideoBufferClass* oldest = m_framePlayingFifo.front();
    int mode = m_playMode;
    // While playing, a frame waits for its moment on the clock: with a start at 100 and the board
    // at 112, frame 12 is drawn and 13 waits. When paused, the oldest frame is drawn at once.
    if ((mode == kPlaying || mode == kPrerolling) &&
        int64_t(oldest->streamTimeInFrames) > boardFrame() - int64_t(m_clockStartTimeInFrames.load()))
        return;
    m_framePlayingFifo.pop_front();
    drawLiveWindow(oldest);
    // The end of a play is noted when its last frame leaves the preview queue, not when it was
    // rendered. This happens even for display types that draw nothing.
    if (!m_isLooping && m_playSpeed > 0 && oldest->seqPosInPrTime >= m_outPointPos)
        m_isLoopFinished = true;
    if (!m_isLooping && m_playSpeed < 0 && oldest->seqPosInPrTime <= m_inPointPos)
        m_isLoopFinished = true;
    oldest->releaseUse();
}

// Called with the player lock held. Type 10 draws the buffer directly through the OpenGL view,
// three types draw nothing, and the others convert it to BGRA for the host's scope suite. The
// caller releases the frame in each case.
void VideoThreadClass::drawLiveWindow(VideoBufferClass* frame)
{
    switch (m_videoDisplayParam.displayType) {
    case 8:
    case 9:
    case 11:
        return;
    case 10:
        m_liveWindow->drawImage(frame->data(), frame->rowByte, frame->downSampleFactor, m_viewRect);
        return;
    default:
        break;
    }
    if (!m_viewParam.view || !m_rgbBuffer)
        return;
    int32_t factor = std::max(frame->downSampleFactor, 1);
    m_rgbBuffer->downSampleFactor = factor;
    m_rgbBuffer->fillWithVideoBuffer(*frame, m_currentRenderQuality);
    PlayerRect16 frameRect{0, 0, int16_t(m_rgbBuffer->height / factor), int16_t(m_rgbBuffer->width / factor)};
    PlayerRect16 viewArea{0, 0, int16_t(m_viewParam.dispHeight), int16_t(m_viewParam.dispWidth)};
    m_suites.scope->drawScope(&frameRect, m_rgbBuffer->rowByte, m_rgbBuffer->data(), m_rgbBuffer->pixelFormat,
                              &m_videoDisplayParam, m_viewParam.view, &m_viewRect, &viewArea);
}

// ---- Mode changes asked by the entry ---------------------------------------------------------------------------

bool VideoThreadClass::preroll(const PlayerPrerollRecord& record)
{
    // This mode keeps ticks from requesting or handing over frames while the old ones drain. Both
    // waits are limited to 6 seconds, so the call can block for about 12. It must not run on the
    // pipeline thread, whose work it waits for.
    m_playMode = kWaitingToPreroll;
    Machine::Time start = Machine::Clock::get().now();
    for (;;) {
        {
            PlayerLockHold hold(playerLock());
            if (pool().size() > VelnorSDKSuite::kPoolSize - 1 || m_frameReceivedFifo.empty())
                break;
        }
        if (secondsPassedSince(start, kPrerollWaitSeconds))
            break;
        NSThread::sleepForTimeInterval(kPreviewPollSeconds);
    }
    m_hardwareFifoFullCondition->lock();
    // The flag is cleared before the action is posted. Clearing it afterwards could wipe out the
    // signal being waited for.
    m_fifoFullSignalled = false;
    m_hardwareFifoFullCondition->unlock();
    m_videoThread->post([this, record] { prerollAction(record); });
    m_hardwareFifoFullCondition->lock();
    NSRef<NSDate> limit = NSDate::dateWithTimeIntervalSinceNow(kPrerollWaitSeconds);
    // The flag is tested again after each wake-up, so a wake-up without a signal does not end the
    // wait. A false result means the time limit has passed.
    while (!m_fifoFullSignalled && m_hardwareFifoFullCondition->waitUntilDate(limit.get())) {
    }
    m_hardwareFifoFullCondition->unlock();
    // A refused render has set the mode to paused by now and gives false. Running into the time
    // limit alone still gives true.
    return m_playMode == kPrerolling;
}

// Sets up the range and the schedule, empties the queues of frames to show, then requests up to a
// pool's worth of frames. The mode changes under the same lock as the rest, so new requests start
// from a complete state.
void VideoThreadClass::prerollAction(const PlayerPrerollRecord& record)
{
    {
        PlayerLockHold hold(playerLock());
        m_isLoopFinished = false;
        m_inPointPos = record.inPoint;
        m_outPointPos = record.outPoint;
        m_isLooping = record.loop != 0;
        m_playSpeed = record.speed;
        {
            std::lock_guard renderTime(m_lockRenderTime);
            m_nextRenderTime = record.startPosition;
            m_renderedToEnd = false;
        }
        m_currentSeqPosInPrTime = record.startPosition;
        usePlayQuality();
        m_nextFreeStreamTimeInFrames = 0;
        m_hasDropFrames = false;
        for (VideoBufferClass* shown : m_framePlayingFifo)
            shown->releaseUse();
        m_framePlayingFifo.clear();
        for (VideoBufferClass* waiting : m_frameToPlayFifo)
            waiting->returnToPool();
        m_frameToPlayFifo.clear();
        m_playMode = kPrerolling;
    }
    for (int i = 0; i < VelnorSDKSuite::kPoolSize; ++i) {
        int64_t time;
        {
            std::lock_guard hold(m_lockRenderTime);
            time = m_nextRenderTime;
        }
        if (!requestOneRenderAtTime(time, true)) {
            // A refusal would leave preroll waiting for a full box that cannot come, so it is
            // woken here. An empty pool needs no wake-up, as the frames in flight go on to fill
            // the box.
            if (m_playMode == kPaused)
                signalFifoFull();
            return;
        }
        if (computeNextRenderTime())
            return;
    }
}

// Takes effect only after a preroll. It waits for the pipeline thread, so the mode is settled when
// the call returns.
void VideoThreadClass::play()
{
    m_videoThread->postAndWait([this] {
        PlayerLockHold hold(playerLock());
        m_droppedFrameTimes.clear();
        if (m_playMode == kPrerolling)
            m_playMode = kPlaying;
    });
}

void VideoThreadClass::stop()
{
    m_videoThread->postAndWait([this] { stopAction(); });
}

void VideoThreadClass::stopAction()
{
    {
        PlayerLockHold hold(playerLock());
        // Canceled buffers stay in this queue. Their answers arrive after the mode is paused, and
        // receiveVideoForScrub then returns them to the pool.
        for (VideoBufferClass* inFlight : m_frameReceivedFifo)
            if (!inFlight->isCanceled)
                cancelInFlight(inFlight);
        for (VideoBufferClass* waiting : m_frameToPlayFifo)
            waiting->returnToPool();
        m_frameToPlayFifo.clear();
    }
    // The preview draws on frame-clock ticks: without a running clock none come, and a tick may not come for long.
    Machine::Time start = Machine::Clock::get().now();
    // The preview thread needs the player lock to draw, so it is held only for each check and not
    // during the sleep. The mode is still playing here, which lets the remaining frames appear at
    // their proper times.
    while (m_velnorSuite->isClockRunning() && !secondsPassedSince(start, kStopWaitSeconds)) {
        {
            PlayerLockHold hold(playerLock());
            if (m_framePlayingFifo.empty())
                break;
        }
        NSThread::sleepForTimeInterval(kPreviewPollSeconds);
    }
    PlayerLockHold hold(playerLock());
    for (VideoBufferClass* undrawn : m_framePlayingFifo)
        undrawn->releaseUse();
    m_framePlayingFifo.clear();
    m_playMode = kPaused;
    usePausedQuality();
}

void VideoThreadClass::setPlaybackSpeed(float speed)
{
    m_videoThread->post([this, speed] { setPlaybackSpeedAction(speed); });
}

// Rebuilds the schedule from the position the audio has reached. With audio at frame 40, frames 38
// and 39 are kept while 40 and later are dropped and rendered again at the new speed. Frames
// already handed to the box are left alone.
void VideoThreadClass::setPlaybackSpeedAction(float speed)
{
    if (m_playMode != kPlaying || double(speed) == m_playSpeed)
        return;
    PlayerLockHold hold(playerLock());
    m_playSpeed = speed;
    uint32_t audioFrame = 0;
    int64_t audioPosition = 0;
    m_audioThread->getAudioPosition(&audioFrame, &audioPosition);
    for (VideoBufferClass* inFlight : m_frameReceivedFifo)
        if (inFlight->streamTimeInFrames >= audioFrame && !inFlight->isCanceled)
            cancelInFlight(inFlight);
    // Stream times rise toward the back of the queue, so the loop can stop at the first frame that
    // is early enough.
    while (!m_frameToPlayFifo.empty() && m_frameToPlayFifo.back()->streamTimeInFrames >= audioFrame) {
        m_frameToPlayFifo.back()->returnToPool();
        m_frameToPlayFifo.pop_back();
    }
    std::lock_guard renderTime(m_lockRenderTime);
    m_nextFreeStreamTimeInFrames = audioFrame;
    m_nextRenderTime = audioPosition;
    m_renderedToEnd = false;
}

// ---- Settings --------------------------------------------------------------------------------------------------

void VideoThreadClass::setViewParam(const PlayerViewParameters& view)
{
    m_viewParam = view;
    m_liveWindow->setLiveWindowView(reinterpret_cast<NSView*>(uintptr_t(view.view)));
}

void VideoThreadClass::setVideoDisplayParam(const PlayerDisplayParameters& display)
{
    {
        PlayerLockHold hold(playerLock());
        m_videoDisplayParam = display;
    }
    m_liveWindow->setLiveWindowView(reinterpret_cast<NSView*>(uintptr_t(m_viewParam.view)));
}

void VideoThreadClass::setViewRect(const PlayerViewRect& rect)
{
    PlayerLockHold hold(playerLock());
    // The view is reshaped only on a real change. It takes a position and a size, so right and
    // bottom are turned into width and height.
    if (rect.left != m_viewRect.left || rect.top != m_viewRect.top || rect.right != m_viewRect.right ||
        rect.bottom != m_viewRect.bottom)
        m_liveWindow->reshape(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    m_viewRect = rect;
}

void VideoThreadClass::setLiveWindowSafeArea(const PlayerSafeArea& area)
{
    m_liveWindow->setSafeArea(area);
}

void VideoThreadClass::setPlayRenderQuality(int32_t quality, int32_t downSampleFactor, int32_t fieldDisplay)
{
    PlayerLockHold hold(playerLock());
    m_playRenderQuality = quality;
    m_playDownSampleFactor = downSampleFactor;
    m_playFieldDisplay = fieldDisplay;
    // In other modes the values are only stored; prerollAction applies them when the next play is
    // prepared.
    if (m_playMode == kPlaying)
        usePlayQuality();
}

void VideoThreadClass::setPausedRenderQuality(int32_t quality, int32_t downSampleFactor, int32_t fieldDisplay)
{
    PlayerLockHold hold(playerLock());
    m_pausedRenderQuality = quality;
    m_pausedDownSampleFactor = downSampleFactor;
    m_pausedFieldDisplay = fieldDisplay;
    if (m_playMode == kPaused)
        usePausedQuality();
}

// Also undoes an automatic drop in resolution, since it overwrites the current factor. Several
// callers already hold the player lock, so that lock has to allow being taken again by the same
// thread.
void VideoThreadClass::usePlayQuality()
{
    PlayerLockHold hold(playerLock());
    m_currentRenderQuality = m_playRenderQuality;
    m_currentDownSampleFactor = m_playDownSampleFactor;
    m_currentFieldDisplay = m_playFieldDisplay;
}

void VideoThreadClass::usePausedQuality()
{
    PlayerLockHold hold(playerLock());
    m_currentRenderQuality = m_pausedRenderQuality;
    m_currentDownSampleFactor = m_pausedDownSampleFactor;
    m_currentFieldDisplay = m_pausedFieldDisplay;
}

// Returns a copy, so the caller can read it while playback adds more. The list starts empty at
// each play.
std::vector<int64_t> VideoThreadClass::getDroppedFramesTimes()
{
    PlayerLockHold hold(playerLock());
    return m_droppedFrameTimes;
}

// ---- Deactivation and the end ----------------------------------------------------------------------------------

void VideoThreadClass::returnPendingFrames()
{
    m_videoThread->postAndWait([this] {
        PlayerLockHold hold(playerLock());
        for (VideoBufferClass* transfer : m_frameGPDMAPendingFifo)
            transfer->releaseUse();
        m_frameGPDMAPendingFifo.clear();
        for (VideoBufferClass* undrawn : m_framePlayingFifo)
            undrawn->releaseUse();
        m_framePlayingFifo.clear();
    });
}

// The threads are stopped before the queues are emptied, so no posted work runs on them meanwhile.
// A second call, such as the destructor's after an explicit one, finds the thread gone and
// returns.
void VideoThreadClass::terminate()
{
    if (!m_videoThread)
        return;
    m_videoThread->stop();
    m_liveWindowThread->stop();
    {
        // The host answered every request before disposal: whatever the queues hold goes back to the pool.
        PlayerLockHold hold(playerLock());
        for (auto* queue : {&m_frameReceivedFifo, &m_frameToPlayFifo, &m_framePlayingFifo, &m_frameGPDMAPendingFifo}) {
            // A buffer can be in the transfer and the preview queue at once. The search of the
            // pool keeps it from being returned twice, which would let two requests share it.
            for (VideoBufferClass* buffer : *queue)
                if (std::find(pool().begin(), pool().end(), buffer) == pool().end())
                    buffer->returnToPool();
            queue->clear();
        }
    }
    m_liveWindow->terminate();
    m_videoThread.reset();
    m_liveWindowThread.reset();
}
