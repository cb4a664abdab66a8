/*
 * Carries sound from the audio reader to the output box on a thread of its own, one block per
 * pass. The thread sleeps on m_playbackCondition until play, playFromTo or scrub sets a mode
 * through start(); it then takes a block, applies the gains, meters it and queues it. After each
 * block it broadcasts m_prerollCondition, on which waitForPreroll watches the box's queue fill.
 * The transport calls come from other threads, so the mode, frame and stop counters are atomic and
 * the gains sit under m_volumeLock. A failure puts the feeder back to sleep through report().
 */
#include "AudioPlaybackEngine.h"
#include "FeederScheduling.h"
#include "PlayingMode.h"
#include "PrerollWait.h"

#include "PlaybackEngineClass.h"
#include "SdkHold.h"
#include "VelnorPlaybackSDK.h"


namespace {

constexpr int kOpenAttempts = 3;

} // namespace

// The playlist is dereferenced here, so feederWithPlaylist checks it and its first movie
// beforehand.
AudioPlaybackEngine::AudioPlaybackEngine(PlaylistClass* playlist, bool useVout, PlaybackEngineClass* engine)
    : m_playlist(playlist), m_currentMovie(playlist->getMovieByIndex(0)),
      m_playbackCondition(NSRef<NSCondition>::adopt(new NSCondition)),
      m_prerollCondition(NSRef<NSCondition>::adopt(new NSCondition)), m_useOutput(useVout), m_playbackEngine(engine)
{
    for (uint32_t c = 0; c < AudioProcessing::kMaxChannels; ++c) {
        m_volumeInfoArray[c] = {1.0f, 1.0f};
        m_vuMeterValue[c] = {AudioProcessing::kSilenceDb, AudioProcessing::kSilenceDb, false};
    }
}

AudioPlaybackEngine::~AudioPlaybackEngine()
{
    terminateObject();
}

AudioPlaybackEngine* AudioPlaybackEngine::feederWithPlaylist(PlaylistClass* playlist, bool useVout,
                                                             PlaybackEngineClass* engine, int32_t* error)
{
    if (!playlist || !playlist->getMovieByIndex(0))
        return nullptr;
    auto* feeder = new AudioPlaybackEngine(playlist, useVout, engine);
    // Without output the SDK is not asked, and the defaults of 8 channels and 10000 samples stand.
    // With output it is held just long enough for the two queries.
    if (useVout) {
        if (!SdkHold::acquire(kOpenAttempts)) {
            *error = PlaybackEngineClass::kErrorHardware;
            feeder->release();
            return nullptr;
        }
        getMaxNumberOfAudioSamplesVelnorSDK(&feeder->m_maxNumberOfAudioSamples);
        getNumberOfAudioChannels(&feeder->m_numberOfAudioChannels);
        SdkHold::release();
    }
    const uint32_t channels = feeder->m_numberOfAudioChannels;
    // The first cadence entry is the largest block of its rate, 1602 samples at 29.97 fps. A queue
    // smaller than that could not take it whole.
    const uint32_t firstBlock = uint32_t(AudioReader::cadenceForRate(feeder->m_currentMovie->movieFps())[0]);
    if (feeder->m_currentMovie->audioChannelCount() > 0 && (channels == 16 || channels == 8) &&
        feeder->m_maxNumberOfAudioSamples >= firstBlock)
        feeder->m_audioReader = NSRef<AudioReader>::adopt(
            AudioReader::readerWithPlaylist(playlist, feeder->m_maxNumberOfAudioSamples, channels));
    // The thread starts last because it reads m_audioReader without a lock. It holds a plain
    // pointer to the feeder, which is why terminateObject joins it before the members go.
    feeder->m_playbackThread = NSRef<NSThread>::adopt(new NSThread([feeder] { feeder->playbackThread(); }));
    feeder->m_playbackThread->setThreadPriority(0.1);
    feeder->m_playbackThread->start();
    return feeder;
}

void AudioPlaybackEngine::setCurrentMovie(int32_t index)
{
    m_currentMovieId = index;
}

void AudioPlaybackEngine::setIsLoopingEnabled(bool enabled)
{
    if (m_audioReader)
        m_audioReader->setIsLoopingEnabled(enabled);
}

void AudioPlaybackEngine::signal(NSCondition* condition)
{
    condition->lock();
    condition->broadcast();
    condition->unlock();
}

void AudioPlaybackEngine::start(int32_t mode, uint32_t frame)
{
    // Remembering the stop count ties waitForPreroll to this play: a later stop() makes the two
    // counters differ and ends the wait.
    m_playStops = m_stops.load();
    m_playingMode = mode;
    if (m_audioReader)
        m_audioReader->play(frame, mode);
    if (mode != kScrubbing) {
        // The first block fades in from silence to the master volume.
        std::lock_guard<std::mutex> lock(m_volumeLock);
        for (auto& gain : m_volumeInfoArray)
            gain.fInitialGain = 0.0f;
        m_newVolumeValue = true;
    }
    signal(m_playbackCondition);
}

bool AudioPlaybackEngine::play()
{
    // Frames count from 1 here. With 500 samples, a play at frame 500 or beyond starts over from
    // 1.
    if (m_currentFrame >= m_currentMovie->sampleCount())
        m_currentFrame = 1;
    start(kPlaying, uint32_t(m_currentFrame));
    return true;
}

bool AudioPlaybackEngine::playFromTo()
{
    // The reader takes its start from the in point in this mode, so the frame passed is a filler
    // that it does not use.
    start(kPlayingInToOut, uint32_t(-1));
    return true;
}

bool AudioPlaybackEngine::scrub(int64_t frame)
{
    // A scrubbed block does not advance m_currentFrame, so the next play() resumes from this
    // frame.
    m_currentFrame = frame;
    start(kScrubbing, uint32_t(frame));
    return true;
}

bool AudioPlaybackEngine::stop()
{
    m_playingMode = kStopped;
    // The count goes up before the signal, so that a thread woken in waitForPreroll already sees
    // the stop.
    m_stops++;
    signal(m_prerollCondition);
    if (m_audioReader)
        m_audioReader->stop();
    return true;
}

void AudioPlaybackEngine::setMasterVolume(double gain)
{
    std::lock_guard<std::mutex> lock(m_volumeLock);
    // The initial gain is left alone, so the next block ramps from the old level to the new one.
    // Going from 1.0 to 0.5, one block runs from 1.0 to 0.5 and those after it stay at 0.5.
    for (auto& info : m_volumeInfoArray)
        info.fFinalGain = float(gain);
    m_newVolumeValue = true;
}

void AudioPlaybackEngine::reloadElement()
{
    if (m_audioReader)
        m_audioReader->reloadElement();
}

bool AudioPlaybackEngine::waitForPlay()
{
    m_playbackCondition->lock();
    while (m_playingMode == kStopped && !m_playbackThread->isCancelled())
        m_playbackCondition->wait();
    m_playbackCondition->unlock();
    return !m_playbackThread->isCancelled();
}

// The feeder goes idle with its report (none for 0): the window answers with a stop, and feeding on would only
// repeat it.
void AudioPlaybackEngine::report(int32_t error)
{
    m_playingMode = kStopped;
    if (error == 0)
        return;
    if (ApplicationCallbackProtocol* callback = m_appCallback) {
        callback->displayError(error);
        callback->sendStopRequest();
    }
}

void AudioPlaybackEngine::playbackThread()
{
    takeFeederScheduling();
    while (waitForPlay()) {
        void* data = nullptr;
        uint32_t frames = 0;
        // A feeder without a reader gets no data and status 0, the same as at the end of the
        // sound, and goes back to sleep without reporting an error.
        const int32_t status = m_audioReader ? m_audioReader->getBuffer(&data, &frames) : 0;
        // Terminating the reader also releases getBuffer with no data, so cancellation is tested
        // before the result is judged.
        if (m_playbackThread->isCancelled())
            break;
        if (!data || status != 0) {
            if (status == 0)
                m_playingMode = kStopped;
            else
                report(PlaybackEngineClass::kErrorAudioExtraction);
        } else {
            processBlock(data, frames);
            if (m_playingMode != kScrubbing)
                m_currentFrame++;
        }
        signal(m_prerollCondition);
    }
}

void AudioPlaybackEngine::processBlock(void* data, uint32_t frames)
{
    if (!m_useOutput)
        return;
    AudioMonoVolumeInfo gains[AudioProcessing::kMaxChannels];
    {
        std::lock_guard<std::mutex> lock(m_volumeLock);
        // The gains are copied before the ramp is closed: this block gets the ramp and the next
        // starts at its final gain. Working on the copy keeps setMasterVolume from waiting for the
        // processing and the SDK. Channel 0 can speak for all, as the master volume is the same on
        // each.
        std::copy(std::begin(m_volumeInfoArray), std::end(m_volumeInfoArray), gains);
        if (m_newVolumeValue) {
            for (auto& info : m_volumeInfoArray)
                info.fInitialGain = m_volumeInfoArray[0].fFinalGain;
            m_newVolumeValue = false;
        }
    }
    if (m_numberOfAudioChannels == 16) {
        m_audioProcessing.ApplyVolume24bitIn32Mux16(data, gains, 16, frames);
        m_audioProcessing.VUMeter24bitIn32Mux16(frames, data, m_vuMeterValue, AudioProcessing::kMaxChannels);
    } else {
        m_audioProcessing.ApplyVolume24bitIn32Mux8(data, gains, 8, frames);
        m_audioProcessing.VUMeter24bitIn32Mux8(frames, data, m_vuMeterValue, AudioProcessing::kMaxChannels);
    }
    ApplicationCallbackProtocol* callback = m_appCallback;
    if (callback)
        callback->updateVuMeter(m_vuMeterValue);
    bool starving = false;
    if (!addAudioSamplesVelnorSDK(static_cast<uint8_t*>(data), int(frames), &starving))
        report(refusalError());
    else if (starving && m_playingMode == kPlaying && m_playbackEngine->isPlaying())
        report(PlaybackEngineClass::kErrorPreroll);
}

int32_t AudioPlaybackEngine::refusalError()
{
    if (!m_playbackEngine || !PlaybackEngineClass::boxIsGone())
        return PlaybackEngineClass::kErrorAudioQueue;
    // The engine is told about the lost box, and the 0 makes report() idle the feeder without a
    // second message.
    m_playbackEngine->boxWentAway();
    return 0;
}

bool AudioPlaybackEngine::waitForPreroll()
{
    if (!m_useOutput)
        return true;
    uint32_t capacity = 0;
    if (!getMaxNumberOfAudioSamplesVelnorSDK(&capacity))
        return false;
    const auto& cadence = AudioReader::cadenceForRate(m_currentMovie->movieFps());
    // The target is the level at which another full block may no longer fit: 10000 - 1600 = 8400
    // samples at 30 fps. A capacity no larger than one block gives 0 instead of wrapping around.
    const uint32_t target = capacity > uint32_t(cadence[0]) ? capacity - uint32_t(cadence[0]) : 0;
    // A movie whose whole sound is queued is ready too, though it does not fill the box's queue.
    return ::waitForPreroll(
        m_prerollCondition.get(), target, getNumberOfQueuedAudioSamplesVelnorSDK,
        [this] { return m_audioReader && m_audioReader->isDrained(); }, [this] { return m_stops != m_playStops; });
}

void AudioPlaybackEngine::terminateObject()
{
    if (m_terminated || !m_playbackThread)
        return;
    m_terminated = true;
    // Cancelling under the lock keeps waitForPlay from missing the wake-up between its test and
    // its wait. The reader has to be terminated before the join, because the thread may be blocked
    // in getBuffer.
    m_playbackCondition->lock();
    m_playbackThread->cancel();
    m_playbackCondition->broadcast();
    m_playbackCondition->unlock();
    if (m_audioReader)
        m_audioReader->terminateObject();
    m_playbackThread->join();
    signal(m_prerollCondition);
}
