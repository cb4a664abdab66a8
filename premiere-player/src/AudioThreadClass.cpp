/*
 * Pulls host audio in frame-sized pieces and keeps the box's queue topped up. Public calls post
 * work to one run loop thread, which alone moves buffers between the free pool and the pending
 * FIFO while it runs. A buffer leaves the pool, is filled and handed to the box, then waits in the
 * FIFO until a completion sends it back. Preroll fills the queue first; play then only changes the
 * mode, and clock callbacks do the refilling. The position is shared with other threads under its
 * own mutex.
 */
#include "AudioThreadClass.h"

#include "VelnorSDKSuite.h"

#include <algorithm>
#include <cmath>

namespace {

PlayerAudioFormat audioFormat(uint32_t maxSamples)
{
    return PlayerAudioFormat{48000.0f, maxSamples, {}};
}

}  // namespace

AudioThreadClass::AudioThreadClass(int32_t playID, const PlayerAudioSuite* audioSuite, const PlayerTimeSuite* timeSuite,
                                   VelnorSDKSuite* velnorSuite, float frameRate)
    : m_thread(std::make_unique<RunLoopThread>("audio pipeline")), m_playID(playID), m_audioSuite(audioSuite),
      m_timeSuite(timeSuite), m_velnorSuite(velnorSuite), m_hardwareTrackCount(velnorSuite->getNumberOfAudioTracks()),
      m_maxAudioSamplesInHw(velnorSuite->getMaxNumberOfAudioSamples())
{
    m_timeSuite->ticksPerAudioSample(48000.0f, &m_ticksPerSampleInPrTime);
    m_audioSequence = audioCadenceForRate(frameRate);
    // The largest entry of the cadence sizes the pool buffers and the planes, so that no frame of
    // the cycle outgrows them: 1602 samples at 29.97.
    m_maxSampleCountPerFrame = *std::max_element(m_audioSequence.begin(), m_audioSequence.end());
    for (int i = 0; i < kPoolSize; ++i)
        m_freeAudioPool.push_back(std::make_unique<AudioBufferClass>(m_hardwareTrackCount, m_maxSampleCountPerFrame));
    // One allocation serves all planes, and m_rawSampleArray points into it. Resizing the vector
    // later would leave those pointers dangling.
    m_planeStorage.assign(size_t(kPlayerAudioPlanes) * m_maxSampleCountPerFrame, 0.0f);
    for (int i = 0; i < kPlayerAudioPlanes; ++i)
        m_rawSampleArray[i] = m_planeStorage.data() + size_t(i) * m_maxSampleCountPerFrame;
}

AudioThreadClass::~AudioThreadClass()
{
    terminate();
}

void AudioThreadClass::terminate()
{
    // The destructor calls this again after an explicit terminate, so a missing thread means the
    // work is done.
    if (!m_thread)
        return;
    // The thread stops before the lists are cleared because its jobs use them without a lock.
    m_thread->stop();
    m_thread.reset();
    m_freeAudioPool.clear();
    m_pendingAudioFifo.clear();
}

bool AudioThreadClass::startHostAudio(int32_t mode, const PlayerAudioRange& range, float speed)
{
    PlayerAudioFormat format = audioFormat(m_maxSampleCountPerFrame);
    return m_audioSuite->startAudio(m_playID, mode, &format) == kPlayerHostOK &&
           m_audioSuite->setPlayRange(m_playID, &range, 0, speed) == kPlayerHostOK;
}

void AudioThreadClass::preroll(const PlayerPrerollRecord& record)
{
    // Waiting means the first samples are already queued, as far as the box accepts them, when the
    // caller goes on.
    m_thread->postAndWait([this, record] { prerollAction(record); });
}

void AudioThreadClass::prerollAction(const PlayerPrerollRecord& record)
{
    if (!m_hasAudio)
        return;
    {
        std::lock_guard hold(m_positionMutex);
        m_currentAudioFrame = 0;
        m_currentSeqPosInPrTime = record.startPosition;
    }
    m_playMode = kPrerolled;
    m_hasDropFrames = false;
    m_playSpeed = record.speed;
    startHostAudio(kPlayerAudioModePlay, PlayerAudioRange{record.inPoint, record.outPoint, record.startPosition, record.loop},
                   record.speed);
    queueAudioToHardware();
}

void AudioThreadClass::play()
{
    m_thread->postAndWait([this] { m_playMode = kPlaying; });
}

void AudioThreadClass::stop()
{
    m_thread->postAndWait([this] {
        if (m_playMode != kStopped)
            m_audioSuite->stopAudio(m_playID);
        m_playMode = kStopped;
    });
}

void AudioThreadClass::enterScrub()
{
    m_thread->post([this] {
        // Host audio starts only on the change into scrubbing, so a repeated call does not restart
        // it. It begins at the last scrubbed position.
        if (m_playMode != kScrubbing && m_hasAudio)
            startHostAudio(kPlayerAudioModeScrub, PlayerAudioRange{0, kPlayerTimeMax, m_lastScrubPos, 0}, 1.0f);
        m_playMode = kScrubbing;
    });
}

void AudioThreadClass::leaveScrub()
{
    m_thread->post([this] {
        if (m_playMode == kScrubbing && m_hasAudio)
            m_audioSuite->stopAudio(m_playID);
        m_playMode = kStopped;
    });
}

void AudioThreadClass::scrubAudioAtPosition(int64_t position)
{
    m_thread->post([this, position] { scrubAction(position); });
}

void AudioThreadClass::scrubAction(int64_t position)
{
    // Checked here on the pipeline's thread, because the mode may have changed since the job was
    // posted.
    if (m_playMode != kScrubbing || !m_hasAudio)
        return;
    m_lastScrubPos = position;
    {
        std::lock_guard hold(m_positionMutex);
        m_currentSeqPosInPrTime = position;
    }
    // A scrub queues a single piece, and only when the box has room for it.
    if (m_audioSuite->scrubTo(m_playID, &position, 0) == kPlayerHostOK &&
        m_velnorSuite->getNumberOfQueuedAudioSamples() + m_audioSequence[0] <= m_maxAudioSamplesInHw)
        queueOneAudioFrameToHardware(m_audioSequence[0]);
}

void AudioThreadClass::setPlaybackSpeed(float speed)
{
    m_playSpeed = speed;
    if (m_playMode == kPlaying && m_hasAudio)
        m_audioSuite->setSpeed(m_playID, speed);
}

void AudioThreadClass::signalClockCallback(uint32_t)
{
    m_thread->post([this] {
        if (m_playMode == kPlaying)
            queueAudioToHardware();
    });
}

void AudioThreadClass::signalAudioCallback()
{
    m_thread->post([this] {
        if (m_pendingAudioFifo.empty())
            return;
        // Completions name no buffer, so the oldest pending one is taken as finished. Buffers must
        // therefore enter the FIFO in the order the box received them.
        m_freeAudioPool.push_back(std::move(m_pendingAudioFifo.front()));
        m_pendingAudioFifo.pop_front();
    });
}

void AudioThreadClass::returnPendingBuffers()
{
    m_thread->postAndWait([this] {
        while (!m_pendingAudioFifo.empty()) {
            m_freeAudioPool.push_back(std::move(m_pendingAudioFifo.front()));
            m_pendingAudioFifo.pop_front();
        }
    });
}

size_t AudioThreadClass::freeBufferCount()
{
    size_t count = 0;
    // Counted on the pipeline's thread, since the pool has no lock. The reference to count stays
    // valid because the call waits.
    m_thread->postAndWait([this, &count] { count = m_freeAudioPool.size(); });
    return count;
}

void AudioThreadClass::getAudioPosition(uint32_t* frame, int64_t* sequenceTime)
{
    std::lock_guard hold(m_positionMutex);
    *frame = m_currentAudioFrame;
    *sequenceTime = m_currentSeqPosInPrTime;
}

bool AudioThreadClass::queueOneAudioFrameToHardware(uint32_t sampleFrames)
{
    if (m_audioSuite->getSamples(m_playID, 0, m_rawSampleArray, int32_t(sampleFrames)) != kPlayerHostOK)
        return false;
    // Whole host units: a float position drifts by seconds within an hour.
    int64_t advance = int64_t(std::llround(double(m_ticksPerSampleInPrTime) * double(sampleFrames) * double(m_playSpeed.load())));
    {
        std::lock_guard hold(m_positionMutex);
        // Reverse play has a negative advance; the position stops at zero.
        m_currentSeqPosInPrTime = std::max<int64_t>(m_currentSeqPosInPrTime + advance, 0);
    }
    if (m_freeAudioPool.empty())
        return false;
    std::unique_ptr<AudioBufferClass> buffer = std::move(m_freeAudioPool.front());
    m_freeAudioPool.pop_front();
    buffer->fill(m_rawSampleArray, sampleFrames);
    bool starving = false;
    if (m_activate && m_velnorSuite->addAudioSamples(reinterpret_cast<uint8_t*>(buffer->data()), int32_t(sampleFrames),
                                                     &starving)) {
        m_pendingAudioFifo.push_back(std::move(buffer));
        // Starvation counts as a drop only while playing, so the filling of an empty queue during
        // preroll is not reported.
        if (m_playMode == kPlaying && starving)
            m_hasDropFrames = true;
        return true;
    }
    // A buffer the box did not take goes straight back, as no completion will return it.
    m_freeAudioPool.push_back(std::move(buffer));
    return false;
}

void AudioThreadClass::queueAudioToHardware()
{
    if (!m_hasAudio)
        return;
    uint32_t frame;
    {
        std::lock_guard hold(m_positionMutex);
        frame = m_currentAudioFrame;
    }
    // The frame number picks the cadence entry: at 29.97, frame 6 uses entry 1, which is 1601
    // samples. It advances only after a successful queue, so a refused frame is retried with the
    // same size.
    for (uint32_t samples = m_audioSequence[frame % 5];
         m_velnorSuite->getNumberOfQueuedAudioSamples() + samples < m_maxAudioSamplesInHw;
         samples = m_audioSequence[frame % 5]) {
        if (!queueOneAudioFrameToHardware(samples))
            return;
        // Taken after queueOneAudioFrameToHardware and released at the end of each pass, because
        // that method locks the same non-recursive mutex.
        std::lock_guard hold(m_positionMutex);
        frame = ++m_currentAudioFrame;
    }
}
