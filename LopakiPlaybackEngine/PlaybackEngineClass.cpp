#include "PlaybackEngineClass.h"
#include "PlayingMode.h"

#include "AudioPlaybackEngine.h"
#include "DisplayModeMatcher.h"
#include "SdkHold.h"
#include "VelnorPlaybackSDK.h"
#include "VideoPlaybackEngine.h"

#include <Foundation/NSAutoreleasePool.h>

PlaybackEngineClass::PlaybackEngineClass() = default;

PlaybackEngineClass::~PlaybackEngineClass()
{
    terminateObject();
}

PlaybackEngineClass* PlaybackEngineClass::engineWithPlaylist(PlaylistClass* playlist, bool useOutput, int32_t* error)
{
    PlaybackEngineClass* engine = (new PlaybackEngineClass)->initWithPlaylist(playlist, useOutput, error);
    if (engine)
        engine->autorelease();
    return engine;
}

PlaybackEngineClass* PlaybackEngineClass::initWithPlaylist(PlaylistClass* playlist, bool useOutput, int32_t* error)
{
    m_enableOutputPlayback = useOutput;
    m_isFirstCall = true;
    m_playlist = playlist;
    PlaylistElementClass* element = playlist ? playlist->getMovieByIndex(0) : nullptr;
    if (!element) {
        release();
        return nullptr;
    }
    m_hasVideo = element->track() != nullptr;
    m_audioPlaybackEngine = AudioPlaybackEngine::feederWithPlaylist(playlist, useOutput, this, error);
    if (m_audioPlaybackEngine)
        m_videoPlaybackEngine = VideoPlaybackEngine::feederWithPlaylist(playlist, useOutput, this, error);
    if (!m_audioPlaybackEngine || !m_videoPlaybackEngine) {
        release();
        return nullptr;
    }
    // A box whose audio the feeder cannot take plays the movie without sound.
    m_hasAudio = element->audioChannelCount() > 0 && m_audioPlaybackEngine->hasReader();
    m_scrubLock = NSRef<NSLock>::adopt(new NSLock);
    m_commandCondition = NSRef<NSCondition>::adopt(new NSCondition);
    m_commandThread = NSRef<NSThread>::adopt(new NSThread([this] { commandThread(); }));
    m_commandThread->start();
    return this;
}

void PlaybackEngineClass::setAppCallback(ApplicationCallbackProtocol* callback)
{
    m_appCallback = callback;
    m_audioPlaybackEngine->setAppCallback(callback);
    m_videoPlaybackEngine->setAppCallback(callback);
}

void PlaybackEngineClass::setCurentMovieInPlaylist(int32_t index)
{
    m_audioPlaybackEngine->setCurrentMovie(index);
    m_videoPlaybackEngine->setCurrentMovie(index);
}

int32_t PlaybackEngineClass::takeHardwareControl()
{
    if (!m_enableOutputPlayback)
        return 0;
    if (!m_holdsSdk) {
        if (!SdkHold::acquire(1))
            return kErrorHardware;
        m_holdsSdk = true;
    }
    int32_t width = 0;
    int32_t height = 0;
    const int32_t mode = getMatchingResolution(&width, &height);
    if (mode < 0)
        return kErrorNoMatchingMode;
    // Another window holds the box: its mode and callbacks stay; this was only the check that a mode fits.
    const void* holder = SdkHold::holder();
    if (holder && holder != this)
        return 0;
    const uint32_t index = uint32_t(getMatchingResolution(&width, &height));
    if (!setDisplayModeVelnorSDK(index))
        return kErrorHardware;
    SDisplayModeVelnorSDK shown{};
    if (getDisplayModeVelnorSDK(index, &shown))
        m_videoPlaybackEngine->setOutputFrameRate(shown.refreshRate);
    forgetShownFrame();
    m_commandCondition->lock();
    m_wakingUp = true;
    m_commandCondition->unlock();
    SdkHold::setHolder(this);
    if (!registerForVideoCompletionVelnorSDK(videoCompletionCallback, this) ||
        !registerForFrameClockVelnorSDK(clockCallback, this))
        return kErrorHardware;
    return 0;
}

// The box just taken shows none of this engine's frames: the window's scrub to its frame must render that frame even
// when it was the last one scrubbed to. A scrub in progress ends first, so that it cannot mark its frame as shown
// after this.
void PlaybackEngineClass::forgetShownFrame()
{
    m_scrubLock->lock();
    m_videoPlaybackEngine->forgetScrubFrame();
    m_scrubLock->unlock();
}

void PlaybackEngineClass::resignHardwareControl()
{
    if (m_holdsSdk) {
        SdkHold::resign(this);
        SdkHold::release();
        m_holdsSdk = false;
    }
    m_frameScrubbingNumber++;
}

int32_t PlaybackEngineClass::getMatchingResolution(int32_t* width, int32_t* height)
{
    if (!m_playlist)
        return 0;
    MovieFormat movie;
    movie.frameRate = m_playlist->frameRate();
    m_playlist->getResolution(&movie.width, &movie.height, &movie.isSdAnamorphic, &movie.isInterlaced,
                              &movie.isFirstFieldTop);
    std::vector<DisplayModeCandidate> modes;
    uint32_t count = 0;
    if (getNumberOfDisplayModesVelnorSDK(&count)) {
        for (uint32_t index = 0; index < count; ++index) {
            SDisplayModeVelnorSDK mode{};
            if (!getDisplayModeVelnorSDK(index, &mode))
                break;
            modes.push_back({mode.name, mode.width, mode.height, mode.refreshRate, mode.flag});
        }
    }
    return DisplayModeMatcher::match(movie, modes, width, height);
}

int32_t PlaybackEngineClass::getResolutionScanMode(const char* name)
{
    return name ? DisplayModeMatcher::scanMode(name) : 0;
}

void PlaybackEngineClass::startFeeders(bool fromInToOut)
{
    if (m_hasVideo) {
        if (fromInToOut)
            m_videoPlaybackEngine->playFromTo();
        else
            m_videoPlaybackEngine->play();
        m_videoPlaybackEngine->waitForDecompression();
    }
    if (m_hasAudio) {
        if (fromInToOut)
            m_audioPlaybackEngine->playFromTo();
        else
            m_audioPlaybackEngine->play();
    }
}

void PlaybackEngineClass::play()
{
    m_clockCallbacks = 0;
    startPlay(false);
}

void PlaybackEngineClass::startPlay(bool fromInToOut)
{
    finishRequestedScrub();
    if (m_enableOutputPlayback) {
        stopVelnorSDK();
        m_isPlaying = false;
    }
    m_scrubLock->lock();
    startFeeders(fromInToOut);
    m_scrubLock->unlock();
    requestPlay();
}

// A play goes on from the frame after the one the feeders last sent. A scrub asked for just before it (Play right
// after a click on the bar) is therefore taken by the command thread and its frame put on the box first, while the
// box still runs for scrubs: run after the feeders started, the scrub would take them back to scrubbing, and the
// play would start from the frame before it and wait for a preroll that never comes.
void PlaybackEngineClass::finishRequestedScrub()
{
    m_commandCondition->lock();
    while (m_scrubTaken != m_frameScrubbingNumber && !m_commandThread->isCancelled())
        m_commandCondition->wait();
    const int64_t taken = m_scrubTaken;
    m_commandCondition->unlock();
    if (taken > 0 && m_mode == kScrubbing)
        waitForScrub(taken - 1);
}

void PlaybackEngineClass::requestPlay()
{
    m_mode = kPlaying;
    m_commandCondition->lock();
    m_playStops = m_stops;
    m_startPlayback = true;
    m_commandCondition->broadcast();
    m_commandCondition->unlock();
}

void PlaybackEngineClass::playFromInPointToOutPoint()
{
    startPlay(true);
}

void PlaybackEngineClass::scrubAtFrame(int64_t frame)
{
    if (m_enableOutputPlayback && playAtVelnorSDK(0, m_hasVideo, m_hasAudio && !m_isFirstCall))
        m_isPlaying = true;
    m_mode = kScrubbing;
    m_commandCondition->lock();
    m_frameScrubbingNumber = frame + 1;
    m_commandCondition->broadcast();
    m_commandCondition->unlock();
}

void PlaybackEngineClass::waitForScrub(int64_t frame)
{
    constexpr double kLongestScrub = 1.0;
    if (m_hasVideo && m_enableOutputPlayback)
        m_videoPlaybackEngine->waitForFrameOnBox(frame + 1, kLongestScrub, [this] { return m_mode == kScrubbing; });
}

// A play's stop ends on the last frame the box was sent, shown whole: the window's position names it, and the
// next play goes on from the frame after it.
void PlaybackEngineClass::stop()
{
    m_commandCondition->lock();
    const int32_t mode = m_mode;
    m_mode = kStopped;
    m_stops++;
    m_commandCondition->unlock();
    m_audioPlaybackEngine->stop();
    m_videoPlaybackEngine->stop();
    if (m_enableOutputPlayback) {
        if ((mode == kPlaying || mode == kPlayingInToOut) && m_isPlaying && m_hasVideo)
            m_videoPlaybackEngine->showSentFrames();
        stopVelnorSDK();
        m_isPlaying = false;
    }
}

int64_t PlaybackEngineClass::lastFrameOnBox() const
{
    return m_hasVideo && m_enableOutputPlayback ? m_videoPlaybackEngine->lastFrameOnBox() : -1;
}

std::string PlaybackEngineClass::readFailure() const
{
    return m_hasVideo ? m_videoPlaybackEngine->readFailure() : std::string();
}

void PlaybackEngineClass::setIsLoopingEnabled(bool enabled)
{
    m_audioPlaybackEngine->setIsLoopingEnabled(enabled);
    m_videoPlaybackEngine->setIsLoopingEnabled(enabled);
}

void PlaybackEngineClass::setMasterVolume(double gain)
{
    m_audioPlaybackEngine->setMasterVolume(gain);
}

void PlaybackEngineClass::reloadElement()
{
    m_audioPlaybackEngine->reloadElement();
}

void PlaybackEngineClass::queueFrameGrabImage()
{
    m_videoPlaybackEngine->queueFrameGrabImage();
}

// Waits for work; false once the thread is cancelled. The scrub lock is held only while scrub work is pending.
bool PlaybackEngineClass::waitForCommand(int64_t& lastExecuted)
{
    m_commandCondition->lock();
    while (!m_commandThread->isCancelled() && m_frameScrubbingNumber == lastExecuted && !m_wakingUp &&
           !m_startPlayback) {
        if (m_scrubLockTaken) {
            m_scrubLock->unlock();
            m_scrubLockTaken = false;
        }
        m_commandCondition->wait();
    }
    if (m_commandThread->isCancelled()) {
        if (m_scrubLockTaken) {
            m_scrubLock->unlock();
            m_scrubLockTaken = false;
        }
        m_commandCondition->unlock();
        return false;
    }
    m_wakingUp = false;
    if (m_mode == kScrubbing && !m_scrubLockTaken) {
        m_scrubLock->lock();
        m_scrubLockTaken = true;
    }
    lastExecuted = m_frameScrubbingNumber;
    m_scrubTaken = lastExecuted;
    m_commandCondition->broadcast();
    // Taken whatever the mode: a play stopped before this thread woke would otherwise keep it spinning.
    m_startPlayback = false;
    m_commandCondition->unlock();
    return true;
}

void PlaybackEngineClass::commandThread()
{
    int64_t lastExecuted = 0;
    while (waitForCommand(lastExecuted)) {
        NSAutoreleasePool pool;
        const int32_t mode = m_mode;
        if (mode == kPlaying || mode == kPlayingInToOut)
            executePlay();
        else if (mode == kScrubbing)
            executeScrub(lastExecuted);
    }
}

void PlaybackEngineClass::reportFailure(int32_t code)
{
    if (ApplicationCallbackProtocol* callback = m_appCallback) {
        callback->displayError(code);
        callback->sendStopRequest();
    }
}

void PlaybackEngineClass::executePlay()
{
    m_commandCondition->lock();
    const uint32_t stops = m_playStops;
    m_commandCondition->unlock();
    const bool ready = (!m_hasAudio || m_audioPlaybackEngine->waitForPreroll()) &&
                       (!m_hasVideo || m_videoPlaybackEngine->waitForPreroll());
    // The box starts unless a stop came meanwhile; one that comes later finds it playing and stops it.
    m_commandCondition->lock();
    const bool stopped = m_stops != stops;
    if (!stopped && ready && m_enableOutputPlayback)
        startBox();
    m_commandCondition->unlock();
    if (!stopped && !ready)
        reportFailure(kErrorPreroll);
}

bool PlaybackEngineClass::boxIsGone()
{
    uint64_t tick = 0;
    uint32_t period = 0;
    return !getClockTickVelnorSDK(&tick, &period);
}

void PlaybackEngineClass::boxWentAway()
{
    if (m_videoPlaybackEngine)
        m_videoPlaybackEngine->releaseSentFrames();
    if (!m_boxGoneReported.exchange(true))
        reportFailure(kErrorHardware);
}

void PlaybackEngineClass::startBox()
{
    uint64_t tick = 0;
    uint32_t period = 0;
    getClockTickVelnorSDK(&tick, &period);
    // The next frame boundary strictly after now.
    const uint64_t start = period ? (tick / period + 1) * period : 0;
    if (playAtVelnorSDK(start, m_hasVideo, m_hasAudio))
        m_isPlaying = true;
}

void PlaybackEngineClass::executeScrub(int64_t frame)
{
    if (!m_isFirstCall && m_hasAudio)
        m_audioPlaybackEngine->scrub(frame);
    m_isFirstCall = false;
    if (m_hasVideo)
        m_videoPlaybackEngine->scrub(frame);
}

void PlaybackEngineClass::clockCallback(void* context)
{
    SdkHold::dispatch(context, [engine = static_cast<PlaybackEngineClass*>(context)] {
        ApplicationCallbackProtocol* callback = engine->m_appCallback;
        if (!callback)
            return;
        const int32_t count = ++engine->m_clockCallbacks;
        if (engine->m_mode == kScrubbing || count >= 2)
            callback->updateLiveWindow(engine->m_mode);
    });
}

// The context is the engine rather than its video feeder, so that the call can be checked against the holder.
void PlaybackEngineClass::videoCompletionCallback(void* context)
{
    SdkHold::dispatch(context, [engine = static_cast<PlaybackEngineClass*>(context)] {
        engine->m_videoPlaybackEngine->videoBufferCompleted();
    });
}

void PlaybackEngineClass::terminateObject()
{
    if (m_terminated)
        return;
    m_terminated = true;
    if (m_commandThread) {
        m_commandCondition->lock();
        m_commandThread->cancel();
        m_commandCondition->broadcast();
        m_commandCondition->unlock();
        m_commandThread->join();
    }
    // Frames still queued to the box are the feeders' memory: the box stops using them before they go.
    if (m_audioPlaybackEngine)
        m_audioPlaybackEngine->stop();
    if (m_videoPlaybackEngine)
        m_videoPlaybackEngine->stop();
    if (m_holdsSdk && SdkHold::holder() == this)
        stopVelnorSDK();
    if (m_audioPlaybackEngine) {
        m_audioPlaybackEngine->terminateObject();
        m_audioPlaybackEngine->release();
        m_audioPlaybackEngine = nullptr;
    }
    if (m_videoPlaybackEngine) {
        m_videoPlaybackEngine->terminateObject();
        m_videoPlaybackEngine->release();
        m_videoPlaybackEngine = nullptr;
    }
    m_playlist = nullptr;
    if (m_holdsSdk) {
        SdkHold::resign(this);
        SdkHold::release();
        m_holdsSdk = false;
    }
}
