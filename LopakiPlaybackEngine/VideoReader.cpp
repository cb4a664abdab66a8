/*
 * Decodes a QuickTime movie into a queue of numbered pixel buffers for playing, scrubbing and
 * frame grabs. In a play the decode thread sets the movie time and tasks the movie step by step;
 * the visual context's image callback appends what was rendered, and getBuffer takes buffers from
 * the front and wakes the thread for more. A scrub renders on its caller's thread instead. The
 * count of queued frames throttles decoding, and m_isGopDecompressed holds back a play's first
 * buffer until enough are queued. A stop waits for the running step before it empties the queue.
 */
#include "VideoReader.h"
#include "PlayingMode.h"

#include <QuartzCore/CIImage.h>

namespace {

// The test is "more than", so a scrub's image is still queued when six are waiting and dropped
// when seven are.
constexpr int32_t kMaxQueuedScrubFrames = 6;
// Caps the wait before a play's first frame: with a maxGopSize of 60 it starts at 32 queued
// frames, with 15 at 16.
constexpr int32_t kFramesForStart = 32;


} // namespace

VideoReader::VideoReader(PlaylistClass* playlist)
    : m_playlist(playlist), m_currentMovie(playlist->getMovieByIndex(0)),
      m_decompressedBufferLock(NSRef<NSLock>::adopt(new NSLock)),
      m_readerCondition(NSRef<NSCondition>::adopt(new NSCondition)),
      m_queuedCondition(NSRef<NSCondition>::adopt(new NSCondition)),
      m_isProcessingCondition(NSRef<NSCondition>::adopt(new NSCondition))
{
}

VideoReader::~VideoReader()
{
    terminateObject();
}

VideoReader* VideoReader::readerWithPlaylist(PlaylistClass* playlist, uint32_t /*numberOfHardwareBuffers*/)
{
    if (!playlist || !playlist->getMovieByIndex(0))
        return nullptr;
    auto* reader = new VideoReader(playlist);
    if (!reader->start()) {
        reader->release();
        return nullptr;
    }
    return reader;
}

// The context keeps a bare pointer to this reader as the callback's argument, so terminateObject
// has to unregister it.
bool VideoReader::start()
{
    if (QTVisualContextSetImageAvailableCallback(m_currentMovie->visualContext(), imageAvailable, this) != noErr)
        return false;
    m_readerThread = NSRef<NSThread>::adopt(new NSThread([this] { readerThread(); }));
    m_readerThread->setThreadPriority(0.9);
    m_readerThread->start();
    return true;
}

void VideoReader::readerThread()
{
    while (waitForWork())
        decodeStep();
}

// Holds the decode thread while there is nothing to decode; false once it is cancelled.
bool VideoReader::waitForWork()
{
    m_readerCondition->lock();
    auto idle = [this] {
        const int32_t mode = m_playingMode;
        // With a maxGopSize of 15 the thread pauses at 16 queued frames and goes on when getBuffer
        // has brought them down to 15.
        return (mode != kPlaying && mode != kPlayingInToOut) ||
               m_numberOfQueuedFrames > m_currentMovie->maxGopSize() || m_isMovieFinished;
    };
    while (!m_readerThread->isCancelled() && idle())
        m_readerCondition->wait();
    const bool cancelled = m_readerThread->isCancelled();
    // A stop waits for this flag, which is set where the mode was tested, so no step starts after a stop.
    m_isProcessing = !cancelled;
    m_readerCondition->unlock();
    return !cancelled;
}

void VideoReader::renderAt(int64_t time, bool forceRedraw)
{
    std::lock_guard<std::mutex> movieLock(m_movieLock);
    Movie movie = m_currentMovie->movie();
    SetMovieTimeValue(movie, TimeValue(time));
    // Setting the time the movie already shows would bring no new image; UpdateMovie makes the
    // next task draw it again.
    if (forceRedraw || time == m_currentDisplayTime)
        UpdateMovie(movie);
    MoviesTask(movie, 0);
    m_currentDisplayTime = time;
}

void VideoReader::decodeStep()
{
    // Frame numbers here count from 1, the movie's frame times from 0.
    renderAt(m_currentMovie->frameTime(m_frameNumber - 1), false);
    // The frames before one that cannot be had still play; the play ends after them.
    if (const OSErr status = OSErr(GetMovieStatus(m_currentMovie->movie(), nullptr))) {
        m_readErrorFrame = m_frameNumber - 1;
        m_readError = status;
        m_isMovieFinished = true;
    }
    m_frameNumber++;
    if (m_numberOfQueuedFrames > m_currentMovie->maxGopSize() || m_numberOfQueuedFrames >= kFramesForStart)
        m_isGopDecompressed = true;
    // With an in point of 10 and an out point of 12, the step that decoded 12 leaves 13 here: a
    // looping play goes back to 10, another one is finished. Either way the queue is released to
    // getBuffer, since a short range may never reach the usual threshold.
    if (m_frameNumber > m_outPoint && !m_readError) {
        if (m_loopPlayback) {
            m_displayFrameNumber = m_inPoint.load();
            m_frameNumber = m_inPoint.load();
        } else {
            m_isMovieFinished = true;
            m_frameNumber = 1;
        }
        m_isGopDecompressed = true;
    }
    m_queuedCondition->lock();
    m_queuedCondition->broadcast();
    m_queuedCondition->unlock();
    // The two conditions are nested in the same order as in stop. Holding the outer one keeps this
    // broadcast from falling between stop's test of the flag and its wait.
    m_isProcessingCondition->lock();
    m_readerCondition->lock();
    m_isProcessing = false;
    m_readerCondition->unlock();
    m_isProcessingCondition->broadcast();
    m_isProcessingCondition->unlock();
}

void VideoReader::imageAvailable(QTVisualContextRef context, const CVTimeStamp* timeStamp, void* refCon)
{
    if (QTVisualContextIsNewImageAvailable(context, timeStamp)) {
        CVImageBufferRef image = nullptr;
        if (QTVisualContextCopyImageForTime(context, kCFAllocatorDefault, timeStamp, &image) != noErr)
            return;
        if (image && refCon)
            static_cast<VideoReader*>(refCon)->retainCVPixelBuffer(image);
        // The copy made above belongs to this function, so its reference is given back here
        // whether or not the image was queued.
        if (image)
            CVPixelBufferRelease(image);
    }
    QTVisualContextTask(context);
}

void VideoReader::retainCVPixelBuffer(CVPixelBufferRef pixelBuffer)
{
    const bool scrubbing = m_playingMode == kScrubbing;
    if (scrubbing &&
        (m_lastScrubFrameNumber == m_displayFrameNumber || m_numberOfQueuedFrames > kMaxQueuedScrubFrames))
        return;
    m_decompressedBufferLock->lock();
    // The number comes from a running count, not from the time stamp: images are taken to arrive
    // in the order they were rendered.
    m_decompressedBuffers.push_back(DecompressedBuffer::bufferWithPixelBuffer(pixelBuffer, m_displayFrameNumber));
    m_numberOfQueuedFrames++;
    m_lastScrubFrameNumber = m_displayFrameNumber.load();
    // The exchange takes the request away as it is read, so one request gets one image.
    if (m_getFrameGrabImage.exchange(false))
        sendFrameGrab(pixelBuffer);
    if (scrubbing) {
        // The latest scrubbed image is kept with a reference of its own, so that a later grab
        // finds it after its buffer has left the queue.
        std::lock_guard<std::mutex> grabLock(m_frameGrabLock);
        CVPixelBufferRetain(pixelBuffer);
        if (m_frameGrabImage)
            CVPixelBufferRelease(m_frameGrabImage);
        m_frameGrabImage = pixelBuffer;
    } else {
        m_displayFrameNumber++;
    }
    if (m_displayFrameNumber > m_outPoint)
        m_displayFrameNumber = m_inPoint.load();
    m_decompressedBufferLock->unlock();
    // A play's waiters are woken at the end of decodeStep; a scrub has no such step, so it wakes
    // them here.
    if (scrubbing) {
        m_queuedCondition->lock();
        m_queuedCondition->broadcast();
        m_queuedCondition->unlock();
    }
}

void VideoReader::sendFrameGrab(CVPixelBufferRef pixelBuffer)
{
    ApplicationCallbackProtocol* callback = m_appCallback;
    if (!callback)
        return;
    if (!pixelBuffer) {
        callback->sendFrameGrab(nullptr);
        return;
    }
    // The base address is valid only while locked, so the bytes are copied before the unlock. Rows
    // may be padded, which is why the row length is passed on beside the width.
    CVPixelBufferLockBaseAddress(pixelBuffer, 0);
    const size_t rowBytes = CVPixelBufferGetBytesPerRow(pixelBuffer);
    const size_t height = CVPixelBufferGetHeight(pixelBuffer);
    NSData* data = NSData::dataWithBytes(CVPixelBufferGetBaseAddress(pixelBuffer), rowBytes * height);
    CVPixelBufferUnlockBaseAddress(pixelBuffer, 0);
    const CGSize size = {double(CVPixelBufferGetWidth(pixelBuffer)), double(height)};
    callback->sendFrameGrab(CIImage::imageWithBitmapData(data, rowBytes, size, kCIFormat2vuy));
}

bool VideoReader::playAt(int64_t frame)
{
    m_playingMode = kPlaying;
    m_isMovieFinished = false;
    m_readError = 0;
    m_inPoint = 1;
    m_outPoint = m_currentMovie->sampleCount();
    // A play asked for at the last frame starts over: of 100 frames, 99 starts at 99 but 100
    // starts at 1.
    const int64_t start = frame < m_currentMovie->sampleCount() ? frame : 1;
    m_displayFrameNumber = start;
    m_frameNumber = start;
    // Signalling under the lock means the decode thread cannot miss it between its idle test and
    // its wait.
    m_readerCondition->lock();
    m_readerCondition->signal();
    m_readerCondition->unlock();
    return true;
}

bool VideoReader::playFromTo()
{
    m_playingMode = kPlayingInToOut;
    m_isMovieFinished = false;
    m_readError = 0;
    // The movie's points count from 0: an in point of 9 is frame 10 here.
    m_inPoint = m_currentMovie->inPoint() + 1;
    m_outPoint = m_currentMovie->outPoint() + 1;
    m_displayFrameNumber = m_inPoint.load();
    m_frameNumber = m_inPoint.load();
    m_readerCondition->lock();
    m_readerCondition->signal();
    m_readerCondition->unlock();
    return true;
}

// Renders on the caller's thread; the scrubbing mode keeps the decode thread idle meanwhile.
bool VideoReader::scrubAt(int64_t frame)
{
    m_playingMode = kScrubbing;
    m_isMovieFinished = false;
    m_inPoint = 1;
    m_outPoint = m_currentMovie->sampleCount();
    m_displayFrameNumber = frame;
    m_frameNumber = frame;
    // The image callback runs inside the task call: what it queued is known when the call returns, and a dropped
    // image (the same frame again, a full queue, a failed copy) ends the scrub rather than leaving it waiting.
    renderAt(m_currentMovie->frameTime(frame - 1), true);
    m_frameNumber++;
    return true;
}

void VideoReader::stop()
{
    if (m_playingMode == kStopped)
        return;
    {
        // Shares the lock with renderAt, so the context is not tasked here while a step renders.
        std::lock_guard<std::mutex> movieLock(m_movieLock);
        QTVisualContextTask(m_currentMovie->visualContext());
    }
    m_readerCondition->lock();
    m_playingMode = kStopped;
    m_readerCondition->unlock();
    if (m_getFrameGrabImage.exchange(false))
        sendFrameGrab(nullptr);  // the play ended before a frame could be grabbed
    m_isProcessingCondition->lock();
    for (;;) {
        m_readerCondition->lock();
        const bool processing = m_isProcessing;
        m_readerCondition->unlock();
        if (!processing)
            break;
        m_isProcessingCondition->wait();
    }
    m_isProcessingCondition->unlock();
    // Only now can no running step add an image behind the flush.
    flush();
    m_isGopDecompressed = false;
    // Wakes a getBuffer or waitForDecompression still waiting, which then sees the stopped mode
    // and returns.
    m_queuedCondition->lock();
    m_queuedCondition->broadcast();
    m_queuedCondition->unlock();
}

// The kept grab image survives, so a grab after a stop can still be answered with the last
// scrubbed frame.
void VideoReader::flush()
{
    m_decompressedBufferLock->lock();
    for (DecompressedBuffer* buffer : m_decompressedBuffers)
        buffer->releasePixelBuffer();
    m_decompressedBuffers.clear();
    m_numberOfQueuedFrames = 0;
    // The box no longer gets the last scrub frame from the queue.
    forgetScrubFrame();
    m_decompressedBufferLock->unlock();
}

// Null means the play ended, a stop came, the thread was cancelled or the queue was emptied
// meanwhile; the caller tells these apart by the mode and the finished flag.
DecompressedBuffer* VideoReader::getBuffer()
{
    if (m_numberOfQueuedFrames == 0 && m_isMovieFinished)
        return nullptr;
    m_queuedCondition->lock();
    auto ready = [this] {
        return (m_isGopDecompressed || m_playingMode == kScrubbing) && m_numberOfQueuedFrames > 0;
    };
    while (!ready()) {
        if (m_isMovieFinished || m_readerThread->isCancelled()) {
            m_queuedCondition->unlock();
            return nullptr;
        }
        m_queuedCondition->wait();
        if (m_playingMode == kStopped) {
            m_queuedCondition->unlock();
            return nullptr;
        }
    }
    m_queuedCondition->unlock();
    m_decompressedBufferLock->lock();
    DecompressedBuffer* buffer = nullptr;
    // A stop may have flushed the queue between the two locks, so it is tested again.
    if (!m_decompressedBuffers.empty()) {
        buffer = m_decompressedBuffers.front();
        m_decompressedBuffers.pop_front();
        m_numberOfQueuedFrames--;
    }
    m_decompressedBufferLock->unlock();
    if (m_playingMode != kScrubbing) {
        m_readerCondition->lock();
        m_readerCondition->signal();
        m_readerCondition->unlock();
    }
    return buffer;
}

// Returns once a play has its first frames ready, and also when a scrub, a stop, the movie's end
// or the cancelling leaves nothing to wait for.
void VideoReader::waitForDecompression()
{
    m_queuedCondition->lock();
    while (!(m_isGopDecompressed || m_playingMode == kScrubbing || m_isMovieFinished ||
             m_readerThread->isCancelled())) {
        m_queuedCondition->wait();
        if (m_playingMode == kStopped)
            break;
    }
    m_queuedCondition->unlock();
}

// Every request is answered once, with no image when no frame is on show, so that the window's grab ends.
void VideoReader::queueFrameGrabImage()
{
    // During a play the next image answers the request, or stop does, with none, if it comes
    // first.
    if (m_playingMode == kPlaying || m_playingMode == kPlayingInToOut) {
        m_getFrameGrabImage = true;
        return;
    }
    CVPixelBufferRef image = nullptr;
    {
        std::lock_guard<std::mutex> grabLock(m_frameGrabLock);
        // The extra reference keeps the image alive if a scrub replaces it while it is being
        // copied.
        image = m_frameGrabImage ? CVPixelBufferRetain(m_frameGrabImage) : nullptr;
    }
    sendFrameGrab(image);
    if (image)
        CVPixelBufferRelease(image);
}

// A second call, as from the destructor, returns at once. The order matters: cancel, wake the
// waiters, join, unregister the callback, then free the buffers, so that no image arrives after
// the flush.
void VideoReader::terminateObject()
{
    if (m_terminated || !m_readerThread)
        return;
    m_terminated = true;
    m_readerCondition->lock();
    m_readerThread->cancel();
    m_readerCondition->signal();
    m_readerCondition->unlock();
    m_queuedCondition->lock();
    m_queuedCondition->broadcast();
    m_queuedCondition->unlock();
    // The thread may be inside a task call that uses what is freed below.
    m_readerThread->join();
    QTVisualContextSetImageAvailableCallback(m_currentMovie->visualContext(), nullptr, nullptr);
    flush();
    std::lock_guard<std::mutex> grabLock(m_frameGrabLock);
    if (m_frameGrabImage)
        CVPixelBufferRelease(m_frameGrabImage);
    m_frameGrabImage = nullptr;
}
