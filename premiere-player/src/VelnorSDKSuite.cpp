/*
 * Opens the playback SDK once at construction to read its limits, closes it again, and from then
 * on forwards playback calls only between open() and close(). A play request is aligned to the
 * board's frame grid before it reaches the SDK, and its outcome sets the clock flag that open,
 * stop and close clear. The pipeline list has a mutex of its own, apart from the lock that covers
 * the free buffers.
 */
#include "VelnorSDKSuite.h"

#include <algorithm>
#include <cstring>

VelnorSDKSuite::VelnorSDKSuite(const PlayerPPixSuite* ppixSuite, const PlayerImageProcessingSuite* imageProcSuite)
{
    // If the SDK does not open, the limits keep their defaults from the header and the pool stays
    // empty.
    if (!openVelnorSDK())
        return;
    getMaxNumberOfVideoFramesVelnorSDK(&m_maxVideoFrames);
    getMaxNumberOfAudioSamplesVelnorSDK(&m_maxAudioSamples);
    getNumberOfAudioChannels(&m_audioChannels);
    closeVelnorSDK();
    m_hardwarePresent = true;
    // m_allBuffers owns the buffers; m_freeBuffers holds plain pointers to them, and each buffer
    // keeps that list's address to put itself back. At 1920 * 4 * 1080 = 8,294,400 bytes each, the
    // 20 take about 166 MB.
    for (int i = 0; i < kPoolSize; ++i) {
        m_allBuffers.push_back(std::make_unique<VideoBufferClass>(1920, 1080, kPlayerFormatBGRA, ppixSuite,
                                                                  imageProcSuite, nullptr, &m_freeBuffers));
        m_freeBuffers.push_back(m_allBuffers.back().get());
    }
}

VelnorSDKSuite::~VelnorSDKSuite()
{
    if (m_open)
        close();
}

// With 1000 ticks per frame, tick 2500 and a delay of 2, the target is 4500; the remainder 500
// moves it up to 5000. A target already on a boundary stays. A ticksPerFrame of 0 skips the
// rounding and so the division by zero.
uint64_t VelnorSDKSuite::startTickFor(uint64_t tick, uint32_t ticksPerFrame, uint32_t delayFrames)
{
    uint64_t target = tick + uint64_t(delayFrames) * ticksPerFrame;
    if (ticksPerFrame && target % ticksPerFrame)
        target += ticksPerFrame - target % ticksPerFrame;
    return target;
}

bool VelnorSDKSuite::open()
{
    m_open = openVelnorSDK();
    m_clockRunning = false;
    return m_open;
}

void VelnorSDKSuite::close()
{
    // The flags drop before the SDK closes, so a call that tests m_open from here on takes the
    // closed path.
    m_open = false;
    m_clockRunning = false;
    closeVelnorSDK();
}

bool VelnorSDKSuite::getClockTick(uint64_t* tick, uint32_t* ticksPerFrame)
{
    // The closed answer has one tick per frame rather than 0, so a caller can divide by it.
    if (m_open)
        return getClockTickVelnorSDK(tick, ticksPerFrame);
    *tick = 0;
    *ticksPerFrame = 1;
    return true;
}

bool VelnorSDKSuite::playAt(uint32_t delayFrames, bool video, bool audio, uint32_t* startFrame)
{
    if (startFrame)
        *startFrame = 0;
    uint64_t tick = 0;
    uint32_t ticksPerFrame = 0;
    // Fails when closed, unlike stop() or addVideoFrame(): without a tick and a nonzero frame
    // length there is no start to compute.
    if (!m_open || !getClockTickVelnorSDK(&tick, &ticksPerFrame) || !ticksPerFrame)
        return false;
    uint64_t target = startTickFor(tick, ticksPerFrame, delayFrames);
    bool ok = playAtVelnorSDK(target, video, audio);
    // Counted in board frames, so target 5000 at 1000 ticks gives 5; it is filled in even when the
    // SDK refuses the play.
    if (startFrame)
        *startFrame = uint32_t(target / ticksPerFrame);
    m_clockRunning = ok;
    return ok;
}

bool VelnorSDKSuite::stop()
{
    m_clockRunning = false;
    return !m_open || stopVelnorSDK();
}

bool VelnorSDKSuite::addVideoFrame(uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes, bool* starving)
{
    return !m_open || addVideoFrameVelnorSDK(pixels, width, height, rowBytes, starving);
}

bool VelnorSDKSuite::addAudioSamples(uint8_t* samples, int32_t sampleFrames, bool* starving)
{
    return !m_open || addAudioSamplesVelnorSDK(samples, sampleFrames, starving);
}

uint32_t VelnorSDKSuite::getNumberOfQueuedVideoFrames()
{
    uint32_t queued = 0;
    // A failed query also reads as 0 and cannot be told from an empty queue.
    return m_open && getNumberOfQueuedVideoFramesVelnorSDK(&queued) ? queued : 0;
}

uint32_t VelnorSDKSuite::getNumberOfQueuedAudioSamples()
{
    uint32_t queued = 0;
    return m_open && getNumberOfQueuedAudioSamplesVelnorSDK(&queued) ? queued : 0;
}

const char* VelnorSDKSuite::getProductName()
{
    return m_open ? getProductNameVelnorSDK() : nullptr;
}

const char* VelnorSDKSuite::getSoftwareVersion()
{
    return m_open ? getSoftwareVersionVelnorSDK() : nullptr;
}

uint32_t VelnorSDKSuite::getNumberOfDisplayModes()
{
    uint32_t count = 0;
    return m_open && getNumberOfDisplayModesVelnorSDK(&count) ? count : 0;
}

bool VelnorSDKSuite::getDisplayMode(uint32_t index, SDisplayModeVelnorSDK* mode)
{
    if (m_open)
        return getDisplayModeVelnorSDK(index, mode);
    if (mode)
        memset(mode, 0, sizeof *mode);
    return true;
}

bool VelnorSDKSuite::setDisplayMode(uint32_t index)
{
    return !m_open || setDisplayModeVelnorSDK(index);
}

bool VelnorSDKSuite::registerForAudioCompletion(SDKNotificationCallback callback, void* context)
{
    return !m_open || registerForAudioCompletionVelnorSDK(callback, context);
}

bool VelnorSDKSuite::registerForVideoCompletion(SDKNotificationCallback callback, void* context)
{
    return !m_open || registerForVideoCompletionVelnorSDK(callback, context);
}

bool VelnorSDKSuite::registerForFrameClock(SDKNotificationCallback callback, void* context)
{
    return !m_open || registerForFrameClockVelnorSDK(callback, context);
}

void VelnorSDKSuite::registerVideoThread(VideoThreadClass* pipeline)
{
    std::lock_guard hold(m_pipelinesMutex);
    m_videoThreads.push_back(pipeline);
}

void VelnorSDKSuite::unregisterVideoThread(VideoThreadClass* pipeline)
{
    std::lock_guard hold(m_pipelinesMutex);
    auto found = std::find(m_videoThreads.begin(), m_videoThreads.end(), pipeline);
    if (found != m_videoThreads.end())
        m_videoThreads.erase(found);
}

// The mutex is held during `visit`, which therefore must not register or unregister a pipeline:
// std::mutex is not recursive.
void VelnorSDKSuite::forEachVideoThread(const std::function<void(VideoThreadClass*)>& visit)
{
    std::lock_guard hold(m_pipelinesMutex);
    for (VideoThreadClass* pipeline : m_videoThreads)
        visit(pipeline);
}
