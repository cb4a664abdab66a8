/*
 * Runs one player inside the host, from creation record to disposal. create builds the object in
 * host memory, acquires the suites and makes an audio and a video pipeline over the shared SDK
 * wrapper. activate opens the box, picks a mode and registers callbacks; preroll then readies the
 * pipelines, and play restarts the box's clock and sets them going. The SDK and host callbacks
 * pass their work on to the pipelines. deactivate stops the pipelines before closing the box, and
 * dispose calls it before the destructor. Notifications from another program can take the box away
 * or give it back.
 */
#include "PlayerInstance.h"

#include "AudioThreadClass.h"
#include "DisplayModeChoice.h"
#include "PlayerGlobals.h"
#include "PlayerLog.h"
#include "PreferencesControllerClass.h"
#include "VelnorSDKSuite.h"
#include "VideoSequenceParser.h"
#include "VideoThreadClass.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSButton.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSValue.h>
#include <Machine/Clock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

namespace {

const char* const kNotificationName = "com.velnor.kdt.AvcCodecNotification";
constexpr double kDropAlertInterval = 4.0;
constexpr uint32_t kPlayDelayFrames = 2;
constexpr uint64_t kMemoryReserve = 50000000;

// Guards the set of addresses that isAlive consults. An address enters near the end of create and
// leaves early in the destructor.
std::mutex g_instancesMutex;
std::set<const PlayerInstance*> g_instances;

double machineSeconds()
{
    // The clock counts nanoseconds, so 4000000000 becomes 4.0 seconds.
    return double(Machine::Clock::get().now()) * 1e-9;
}

template <class Suite>
bool acquire(const PlayerBasicSuite* basic, const char* name, int32_t version, const Suite*& suite)
{
    const void* found = nullptr;
    // A failed request leaves the member null, which releaseSuites relies on to skip suites that
    // were never acquired.
    suite = basic->acquireSuite(name, version, &found) == kPlayerHostOK ? static_cast<const Suite*>(found) : nullptr;
    return suite != nullptr;
}

// Text as UTF-16 in a zero-filled 256-unit buffer, always zero-terminated.
void utf16Into(const char* text, uint16_t (&buffer)[256])
{
    memset(buffer, 0, sizeof buffer);
    NSString* string = NSString::string(text);
    // Capped at 255 units so that the last one stays zero: a text of 300 units loses its final 45.
    NSUInteger count = std::min<NSUInteger>(string->length(), 255);
    for (NSUInteger i = 0; i < count; ++i)
        buffer[i] = string->characterAtIndex(i);
}

}  // namespace

// ---- Creation and disposal -------------------------------------------------------------------------------------

int32_t PlayerInstance::create(PlayerStandardParms* stdParms, void** privateData, const PlayerCreationRecord* creation)
{
    // The object is built inside a host block of this size, so a class that outgrows it must fail
    // to compile rather than overrun the block.
    static_assert(sizeof(PlayerInstance) <= kRecordSize);
    // A zero timebase has no frame rate to play at.
    if (!creation || !creation->timebaseRate || !creation->timebaseSampleSize)
        return kPlayerFailure;
    if (!stdParms || !stdParms->memory || !stdParms->utilities || !privateData || !g_velnorSuite)
        return kPlayerFailure;
    acceptPreferences(creation->preferences, g_preferences);
    void* block = stdParms->memory->newPtrClear(kRecordSize);
    const PlayerBasicSuite* basic = stdParms->utilities->getBasicSuite();
    if (!block || !basic) {
        if (block)
            stdParms->memory->disposePtr(block);
        return kPlayerFailure;
    }
    // Placement new in host memory: the object must end with an explicit destructor call and
    // disposePtr, never with delete.
    auto* instance = new (block) PlayerInstance;
    // Copied by value, because the instance needs the memory and utility suites again long after
    // this call, up to its disposal.
    instance->m_stdParms = *stdParms;
    instance->m_parser = new VideoSequenceParser(basic, creation->width, creation->height, creation->pixelAspectNum,
                                                 creation->pixelAspectDen);
    instance->m_timebaseRate = creation->timebaseRate;
    instance->m_timebaseSampleSize = creation->timebaseSampleSize;
    // A timebase of 30000 over 1001 gives about 29.97, which audioCadenceForRate recognises within
    // its tolerance.
    instance->m_frameRate = float(creation->timebaseRate) / float(creation->timebaseSampleSize);
    instance->m_timelineID = creation->timelineID;
    instance->m_playerID = creation->playerID;
    instance->m_width = creation->width;
    instance->m_height = creation->height;
    instance->m_pixelAspectNum = creation->pixelAspectNum;
    instance->m_pixelAspectDen = creation->pixelAspectDen;
    instance->m_fieldType = creation->fieldType;
    instance->m_preferences = &g_preferences;
    instance->m_lastDropReport = machineSeconds();
    instance->m_displayModes = new std::vector<SDisplayModeVelnorSDK>;
    // The destructor also cleans up a partly built instance: it tests the pipelines and the alert
    // before using them, and releases only suites that were acquired.
    if (!instance->m_parser->hasSuites() || !instance->acquireSuites()) {
        instance->~PlayerInstance();
        stdParms->memory->disposePtr(block);
        return kPlayerFailure;
    }
    instance->m_ticksPerFrame = instance->m_legacySuite->ticksPerFrame(creation->timebaseRate, creation->timebaseSampleSize);
    instance->m_velnorSuite = g_velnorSuite;
    // The audio pipeline comes first because the video pipeline is handed a pointer to it.
    instance->m_audioPipeline = new AudioThreadClass(creation->playerID, instance->m_audioSuite, instance->m_timeSuite,
                                                     g_velnorSuite, instance->m_frameRate);
    VideoThreadClass::Suites suites{instance->m_renderSuite, instance->m_imageProcSuite, instance->m_ppixSuite,
                                    instance->m_scopeSuite};
    instance->m_videoPipeline = new VideoThreadClass(*creation, suites, g_velnorSuite, instance->m_ticksPerFrame,
                                                     instance->m_audioPipeline, stdParms->utilities->getProcessorCount());
    g_velnorSuite->registerVideoThread(instance->m_videoPipeline);
    instance->m_dropAlert = new NSAlert;
    instance->m_dropAlert->setMessageText(NSSTR("Velnor Player Message"));
    instance->m_dropAlert->setInformativeText(NSSTR("Drop frames where detected during playback."));
    instance->m_dropAlert->setShowsSuppressionButton(true);
    {
        // Entered only once both pipelines exist, since a notification for a listed instance may
        // activate it.
        std::lock_guard hold(g_instancesMutex);
        g_instances.insert(instance);
    }
    instance->observeNotifications(true);
    *privateData = instance;
    return instance->m_renderSuite->registerAsyncCallback(creation->playerID, asyncCS5SDKVideoCallback);
}

bool PlayerInstance::acquireSuites()
{
    const PlayerBasicSuite* basic = m_stdParms.utilities->getBasicSuite();
    // Evaluation stops at the first suite that cannot be had. The caller then destroys the
    // instance, which returns those already acquired.
    if (!acquire(basic, kPlayerRenderSuite, kPlayerRenderSuiteVersion, m_renderSuite) ||
        !acquire(basic, kPlayerAudioSuite, kPlayerAudioSuiteVersion, m_audioSuite) ||
        !acquire(basic, kPlayerMemoryManagerSuite, kPlayerMemoryManagerSuiteVersion, m_memoryManagerSuite))
        return false;
    m_memoryManagerSuite->reserveMemory(int32_t(m_playerID), kMemoryReserve);
    return acquire(basic, kPlayerLegacySuite, kPlayerLegacySuiteVersion, m_legacySuite) &&
           acquire(basic, kPlayerDeviceControlSuite, kPlayerDeviceControlSuiteVersion, m_deviceControlSuite) &&
           acquire(basic, kPlayerPPixSuite, kPlayerPPixSuiteVersion, m_ppixSuite) &&
           acquire(basic, kPlayerScopeRenderSuite, kPlayerScopeRenderSuiteVersion, m_scopeSuite) &&
           acquire(basic, kPlayerImageProcessingSuite, kPlayerImageProcessingSuiteVersion, m_imageProcSuite) &&
           acquire(basic, kPlayerTimeSuite, kPlayerTimeSuiteVersion, m_timeSuite) &&
           acquire(basic, kPlayerErrorSuite, kPlayerErrorSuiteVersion, m_errorSuite);
}

void PlayerInstance::releaseSuites()
{
    const PlayerBasicSuite* basic = m_stdParms.utilities->getBasicSuite();
    // Pairs each member with the name and version it was acquired under. A suite added to
    // acquireSuites needs its row here too, or it is never released.
    const std::pair<const void*, std::pair<const char*, int32_t>> suites[] = {
        {m_renderSuite, {kPlayerRenderSuite, kPlayerRenderSuiteVersion}},
        {m_audioSuite, {kPlayerAudioSuite, kPlayerAudioSuiteVersion}},
        {m_memoryManagerSuite, {kPlayerMemoryManagerSuite, kPlayerMemoryManagerSuiteVersion}},
        {m_legacySuite, {kPlayerLegacySuite, kPlayerLegacySuiteVersion}},
        {m_deviceControlSuite, {kPlayerDeviceControlSuite, kPlayerDeviceControlSuiteVersion}},
        {m_ppixSuite, {kPlayerPPixSuite, kPlayerPPixSuiteVersion}},
        {m_scopeSuite, {kPlayerScopeRenderSuite, kPlayerScopeRenderSuiteVersion}},
        {m_imageProcSuite, {kPlayerImageProcessingSuite, kPlayerImageProcessingSuiteVersion}},
        {m_timeSuite, {kPlayerTimeSuite, kPlayerTimeSuiteVersion}},
        {m_errorSuite, {kPlayerErrorSuite, kPlayerErrorSuiteVersion}}};
    for (auto& [suite, name] : suites)
        if (suite && basic)
            basic->releaseSuite(name.first, name.second);
}

PlayerInstance::~PlayerInstance()
{
    // Observation ends and the address leaves the set before anything is freed, so a notification
    // already queued finds the instance gone and does nothing.
    observeNotifications(false);
    {
        std::lock_guard hold(g_instancesMutex);
        g_instances.erase(this);
    }
    delete m_parser;
    releaseSuites();
    if (m_audioPipeline)
        m_audioPipeline->terminate();
    // Off the frame clock's list before it goes, so the SDK's thread never reaches a pipeline being torn down.
    if (m_videoPipeline && m_velnorSuite)
        m_velnorSuite->unregisterVideoThread(m_videoPipeline);
    // Both pipelines are terminated before either is deleted, because the video pipeline was given
    // a pointer to the audio one.
    if (m_videoPipeline)
        m_videoPipeline->terminate();
    delete m_audioPipeline;
    delete m_videoPipeline;
    if (m_dropAlert)
        m_dropAlert->release();
    delete m_displayModes;
}

void PlayerInstance::dispose(PlayerInstance* instance)
{
    if (!instance)
        return;
    // Deactivated first: the SDK would otherwise go on calling into the record and pipelines freed here.
    instance->deactivate();
    // The destructor ends the member's life, so the memory suite needed to free the block is
    // copied out first.
    PlayerStandardParms stdParms = instance->m_stdParms;
    instance->~PlayerInstance();
    stdParms.memory->disposePtr(instance);
}

bool PlayerInstance::isAlive(const PlayerInstance* instance)
{
    std::lock_guard hold(g_instancesMutex);
    // Compares the address without reading through it, so the pointer may belong to an instance
    // that is already destroyed.
    return g_instances.count(instance) != 0;
}

// ---- Callbacks -------------------------------------------------------------------------------------------------

void PlayerInstance::asyncVlnAudioCallback(void* context)
{
    // The context is whatever activate registered: the audio pipeline here, the video pipeline for
    // video completions and the instance for the clock.
    static_cast<AudioThreadClass*>(context)->signalAudioCallback();
}

void PlayerInstance::asyncVlnVideoCallback(void* context)
{
    static_cast<VideoThreadClass*>(context)->signalVideoCallback();
}

void PlayerInstance::asyncVlnClockCallback(void* context)
{
    auto* instance = static_cast<PlayerInstance*>(context);
    uint64_t tick = 0;
    uint32_t ticksPerFrame = 1;
    instance->m_velnorSuite->getClockTick(&tick, &ticksPerFrame);
    // Whole frames only: tick 5005 at 1001 ticks per frame is frame 5. A zero divisor is replaced
    // by 1.
    uint32_t frame = uint32_t(tick / (ticksPerFrame ? ticksPerFrame : 1));
    instance->m_audioPipeline->signalClockCallback(frame);
    // The audio signal goes to this instance alone, while the video signal reaches each pipeline
    // registered with the shared wrapper.
    instance->m_velnorSuite->forEachVideoThread([frame](VideoThreadClass* pipeline) { pipeline->signalClockCallback(frame); });
}

void PlayerInstance::asyncCS5SDKVideoCallback(void* context, int32_t requestID, PlayerPPixHand frame)
{
    // The context here is the buffer the render was requested for, not the instance; the buffer
    // leads back to its own pipeline.
    auto* buffer = static_cast<VideoBufferClass*>(context);
    buffer->videoThreadPtr->receiveVideo(buffer, frame, requestID);
}

// ---- Activation ------------------------------------------------------------------------------------------------

void PlayerInstance::fillDisplayModes()
{
    // The list is read from the box once and kept across later activations.
    if (!m_displayModes->empty())
        return;
    uint32_t count = m_velnorSuite->getNumberOfDisplayModes();
    for (uint32_t i = 0; i < count; ++i) {
        SDisplayModeVelnorSDK mode{};
        if (m_velnorSuite->getDisplayMode(i, &mode))
            m_displayModes->push_back(mode);
    }
}

int32_t PlayerInstance::activate(bool on)
{
    if (!on) {
        deactivate();
        return kPlayerSuccess;
    }
    // Also refuses while another program has the box, until its release notification clears
    // m_busy.
    if (m_activated || m_busy)
        return kPlayerFailure;
    // Set before the steps that can fail. deactivate does nothing while this is 0, so setting it
    // later would leave an opened box without a way to be closed there.
    m_activated = 1;
    // A box that will not open still counts as activated, with both pipelines switched on. preroll
    // therefore tests isOpen separately and warns the user.
    if (!m_velnorSuite->open()) {
        m_audioPipeline->setActivate(true);
        m_videoPipeline->setActivate(true);
        return kPlayerSuccess;
    }
    fillDisplayModes();
    SequenceFormat sequence{int32_t(m_width), int32_t(m_height), m_pixelAspectNum, m_pixelAspectDen, m_fieldType,
                            m_frameRate, m_dynamicPlayback != 0};
    if (!m_velnorSuite->setDisplayMode(chooseDisplayMode(*m_displayModes, sequence)))
        return kPlayerFailure;
    bool registered = m_velnorSuite->registerForAudioCompletion(asyncVlnAudioCallback, m_audioPipeline);
    // The call stands before the && so that this registration is attempted even when the previous
    // one failed.
    registered = m_velnorSuite->registerForFrameClock(asyncVlnClockCallback, this) && registered;
    registered = m_velnorSuite->registerForVideoCompletion(asyncVlnVideoCallback, m_videoPipeline) && registered;
    uint32_t startFrame = 0;
    if (!m_velnorSuite->playAt(kPlayDelayFrames, true, true, &startFrame))
        return kPlayerFailure;
    // The video pipeline counts from the frame at which the box's clock was told to start.
    m_videoPipeline->setClockStartTimeInFrames(startFrame);
    if (!registered)
        return kPlayerFailure;
    // Switched on last: the audio pipeline offers samples to the box only while this flag is set.
    m_audioPipeline->setActivate(true);
    m_videoPipeline->setActivate(true);
    return kPlayerSuccess;
}

void PlayerInstance::deactivate()
{
    if (!m_activated)
        return;
    // Cleared first, so that a nested call returns at once.
    m_activated = 0;
    // The pipelines stop before the box does, so that they are no longer in play when it closes.
    m_audioPipeline->stop();
    m_videoPipeline->stop();
    m_velnorSuite->stop();
    m_velnorSuite->close();
    m_audioPipeline->setActivate(false);
    m_videoPipeline->setActivate(false);
    // A closed box sends no more completions: what it held goes back to the pools.
    m_audioPipeline->returnPendingBuffers();
    m_videoPipeline->returnPendingFrames();
}

// ---- Playing ---------------------------------------------------------------------------------------------------

int32_t PlayerInstance::preroll(const PlayerPrerollRecord& record)
{
    if (!m_activated) {
        if (m_busy) {
            sendWarningMessageToHost("Velnor Warning!", "Device is busy encoding.");
            // The host gets success although nothing was prerolled; the user learns the reason
            // from the warning instead.
            return kPlayerSuccess;
        }
        if (activate(true) != kPlayerSuccess) {
            sendWarningMessageToHost("Velnor Warning!", "Device is busy.");
            return kPlayerSuccess;
        }
    }
    if (!m_velnorSuite->isOpen()) {
        sendWarningMessageToHost("Velnor Warning!", "Device is busy.");
        return kPlayerSuccess;
    }
    // Stops the clock that activation or an earlier play left running; play starts it again with a
    // new start frame.
    m_velnorSuite->stop();
    m_deviceControlInUse = record.deviceControlInUse != 0;
    m_deviceControlHandle = record.deviceControlHandle;
    // Any nonzero answer from the device ends the preroll here, before either pipeline has been
    // touched.
    if (m_deviceControlInUse && m_deviceControlHandle &&
        (m_deviceControlSuite->prepare(int32_t(m_deviceControlHandle)) ||
         m_deviceControlSuite->preroll(int32_t(m_deviceControlHandle))))
        return kPlayerSuccess;
    // Audio is prerolled only when the video preroll succeeded, so sound is not queued for a
    // picture that will not come.
    if (m_videoPipeline->preroll(record))
        m_audioPipeline->preroll(record);
    return kPlayerSuccess;
}

int32_t PlayerInstance::play(const PlayerPrerollRecord& record)
{
    // An external device is started first, and its refusal leaves the box and both pipelines as
    // they were.
    if (m_deviceControlHandle && m_deviceControlSuite->play(int32_t(m_deviceControlHandle)))
        return kPlayerFailure;
    m_videoPipeline->setPlaybackSpeed(record.speed);
    uint32_t startFrame = 0;
    m_velnorSuite->playAt(kPlayDelayFrames, true, true, &startFrame);
    // The new clock origin must be in place before play, or the video would be timed from the
    // start frame of an earlier run.
    m_videoPipeline->setClockStartTimeInFrames(startFrame);
    m_videoPipeline->play();
    m_audioPipeline->play();
    // stopSequence does nothing until this is set, so a stop before the first play has no effect.
    m_playRequested = 1;
    return kPlayerSuccess;
}

void PlayerInstance::stopSequence()
{
    // Scrubbing blocks the stop as well, so the pipelines keep running for the scrub.
    if (!m_playRequested || m_scrubbing)
        return;
    if (m_deviceControlInUse && m_deviceControlHandle)
        m_deviceControlSuite->stop(int32_t(m_deviceControlHandle));
    // The host hears of drops once, at the stop, however many times dropReport noticed them during
    // play.
    if (m_dropsReported) {
        m_renderSuite->dropsReported(int32_t(m_playerID));
        m_dropsReported = 0;
    }
    m_audioPipeline->stop();
    m_videoPipeline->stop();
}

void PlayerInstance::getPosition(PlayerPositionRecord& record)
{
    int mode = m_audioPipeline->playMode();
    record.playing = 0;
    if (mode == AudioThreadClass::kPlaying || mode == AudioThreadClass::kPrerolled) {
        // The host's polling is what ends a finished play. This poll still answers playing; once
        // the audio has stopped, the next one answers 0.
        if (m_videoPipeline->isLoopFinished()) {
            stopSequence();
            m_videoPipeline->setIsLoopFinished(false);
        }
        record.playing = 1;
    }
    record.position = std::max<int64_t>(0, m_videoPipeline->currentSeqPosInPrTime());
}

void PlayerInstance::step(int64_t delta)
{
    if (m_playRequested)
        stopSequence();
    // Steps build on the last target asked for, not on where the picture has got to. From 1000,
    // two quick steps of 100 give 1100 and 1200 even if the pipeline still reports 1000. Zero
    // stands for no earlier step.
    int64_t base = lastStepAsked ? lastStepAsked : m_videoPipeline->currentSeqPosInPrTime();
    lastStepAsked = base + delta;
    setPosition(lastStepAsked);
}

void PlayerInstance::setPosition(int64_t position)
{
    // The audio pipeline ignores this unless it is in scrub mode, so a plain step makes no sound.
    m_audioPipeline->scrubAudioAtPosition(position);
    m_videoPipeline->scrubAtPosition(position);
    // Outside a scrub the position is stored directly, so that getPosition and the next step see
    // it.
    if (!m_scrubbing)
        m_videoPipeline->setCurrentSeqPosInPrTime(position);
}

void PlayerInstance::enterScrub()
{
    // A scrub makes the old step target meaningless; the next step after it must start from the
    // current position.
    lastStepAsked = 0;
    m_videoPipeline->usePlayQuality();
    m_videoPipeline->clearDeferredScrub();
    m_scrubbing = 1;
    m_audioPipeline->enterScrub();
}

void PlayerInstance::leaveScrub()
{
    m_audioPipeline->leaveScrub();
    m_scrubbing = 0;
    m_videoPipeline->usePausedQuality();
    lastStepAsked = 0;
}

void PlayerInstance::refresh()
{
    // During play the pipeline supplies its own frames, so only a still picture needs drawing
    // again.
    if (!m_videoPipeline->isPlayMode())
        m_videoPipeline->refreshOutput();
}

// ---- The view and the host's questions -------------------------------------------------------------------------

void PlayerInstance::setViewParameters(const PlayerViewParameters& view)
{
    // Compares the raw bytes, so parameters that repeat exactly do not reach the video pipeline.
    if (!memcmp(&view, &m_viewParams, sizeof view))
        return;
    m_viewParams = view;
    m_videoPipeline->setViewParam(view);
}

void PlayerInstance::setViewRectangle(const PlayerViewRect& rect)
{
    // An empty, inverted or unreadable rectangle would put the frame nowhere: it is ignored.
    bool finite = std::isfinite(rect.left) && std::isfinite(rect.top) && std::isfinite(rect.right) && std::isfinite(rect.bottom);
    if (!finite || rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    m_viewRect = rect;
    m_videoPipeline->setViewRect(rect);
}

void PlayerInstance::pixelFormats(PlayerPixelFormatsRecord& record) const
{
    record.formats[0] = m_width > 720 ? kPlayerFormatVUYA : kPlayerFormatvuya;
    record.formats[1] = kPlayerFormatBGRA;
    record.count = 2;
    // With dynamic playback a 1920-wide sequence is asked for at 960, while the height stays
    // whole.
    record.width = uint32_t(m_dynamicPlayback ? m_width / 2 : m_width);
    record.height = uint32_t(m_height);
}

void PlayerInstance::deviceName(PlayerDeviceNameRecord& record) const
{
    record.word12 = 0;
    record.word16 = 16;
    record.word20 = 1;
    memset(record.name, 0, sizeof record.name);
    const char* name = "Velnor HL40";
    // The name is plain ASCII, so each character widens to one UTF-16 unit; the cleared buffer
    // supplies the terminator.
    for (size_t i = 0; name[i]; ++i)
        record.name[i] = uint16_t(name[i]);
}

void PlayerInstance::renderQuality(const PlayerRenderQualityRecord& record)
{
    // 1 sets the quality for playing and 0 the quality for a paused picture. Other values change
    // neither, though an active player still refreshes.
    if (record.which == 1)
        m_videoPipeline->setPlayRenderQuality(int32_t(record.quality), int32_t(record.downSampleFactor),
                                              int32_t(record.fieldDisplay));
    else if (record.which == 0)
        m_videoPipeline->setPausedRenderQuality(int32_t(record.quality), int32_t(record.downSampleFactor),
                                                int32_t(record.fieldDisplay));
    if (m_activated)
        m_videoPipeline->refreshOutput();
}

// ---- The user --------------------------------------------------------------------------------------------------

void PlayerInstance::sendWarningMessageToHost(const char* title, const char* message)
{
    uint16_t titleUnits[256], messageUnits[256];
    utf16Into(title, titleUnits);
    utf16Into(message, messageUnits);
    m_errorSuite->reportMessage(kPlayerMessageWarning, titleUnits, messageUnits);
}

void PlayerInstance::dropReport()
{
    if (!m_activated || !g_preferences.reportDropFrame ||
        !(m_audioPipeline->hasDropFrames() || m_videoPipeline->hasDropFrames()))
        return;
    // Both flags are cleared even when no alert follows, so the next call reports only drops that
    // happened since.
    m_audioPipeline->setHasDropFrames(false);
    m_videoPipeline->setHasDropFrames(false);
    m_dropsReported = 1;
    // The modal alert runs an event loop in which this method can be entered again, hence the
    // flag. The interval also keeps alerts apart: closed at 10.0 seconds, drops at 13.0 stay
    // silent and drops at 14.0 open it again.
    if (m_dropAlertVisible || machineSeconds() - m_lastDropReport < kDropAlertInterval)
        return;
    m_dropAlertVisible = true;
    m_dropAlert->runModal();
    m_dropAlertVisible = false;
    // The preferences are shared, so ticking the box silences the report for all instances.
    if (m_dropAlert->suppressionButton()->state() == NSOnState)
        g_preferences.reportDropFrame = 0;
    // Taken after the alert closes, so time spent reading it does not count towards the interval.
    m_lastDropReport = machineSeconds();
}

void PlayerInstance::preferencesDialog(PlayerPreferencesDialogRecord& record)
{
    // The new block is obtained before the old one is freed, so running out of memory leaves the
    // host's record as it was.
    void* block = m_stdParms.memory->newPtrClear(kPlayerPreferencesSize);
    if (!block)
        return;
    if (record.block)
        m_stdParms.memory->disposePtr(record.block);
    NSRef<PreferencesControllerClass> dialog = NSRef<PreferencesControllerClass>::adopt(new PreferencesControllerClass);
    dialog->setReportDropFrame(g_preferences.reportDropFrame);
    dialog->setPostRollOnStop(g_preferences.postRollOnStop);
    dialog->setUseSystemSound(g_preferences.useSystemSound);
    dialog->setAudioPostRoll(int32_t(g_preferences.audioPostRoll));
    dialog->setAudioPreRoll(int32_t(g_preferences.audioPreRoll));
    // A cancelled dialog changes no preference, but the host still receives a fresh block with the
    // current values.
    if (dialog->entryEditIn(nullptr)) {
        g_preferences.reportDropFrame = dialog->reportDropFrame();
        g_preferences.postRollOnStop = dialog->postRollOnStop();
        g_preferences.useSystemSound = dialog->useSystemSound();
        g_preferences.audioPostRoll = uint32_t(dialog->audioPostRoll());
        g_preferences.audioPreRoll = uint32_t(dialog->audioPreRoll());
    }
    memcpy(block, &g_preferences, sizeof g_preferences);
    record.block = block;
}

// ---- Another program asking for the box ------------------------------------------------------------------------

void PlayerInstance::observeNotifications(bool on)
{
    NSDistributedNotificationCenter* center = NSDistributedNotificationCenter::defaultCenter();
    if (!on) {
        if (m_observer) {
            center->removeObserver(m_observer);
            m_observer->release();
            m_observer = nullptr;
        }
        return;
    }
    // A plain object that serves as the identity for this registration; removal needs the same
    // pointer.
    m_observer = new NSObject;
    NSObject* observer = m_observer;
    center->addObserver(
        observer,
        [this, observer](NSNotification* notification) {
            // An object that is not a string becomes null here, and notificationReceived ignores
            // it.
            NSRef<NSString> object(dynamic_cast<NSString*>(notification->object()));
            // Handled from the main run loop's default mode, so never inside an entry call (a modal alert or
            // dialog runs in the modal mode).
            observer->performSelector([this, object] {
                // The instance may be destroyed between the notification and this delayed call, so
                // its address is checked before any member is used.
                if (isAlive(this))
                    notificationReceived(object.get());
            }, 0.0);
        },
        NSString::string(kNotificationName), nullptr);
}

void PlayerInstance::notificationReceived(NSString* object)
{
    if (!object)
        return;
    if (object->isEqualToString(NSSTR("RequestingHardware"))) {
        // Set even when this player is inactive, because it also keeps a later activate from
        // taking the box back.
        m_busy = 1;
        if (m_activated)
            deactivate();
    } else if (object->isEqualToString(NSSTR("ReleasedHardware"))) {
        // Must be cleared first, as activate refuses while it is set.
        m_busy = 0;
        if (!m_activated)
            activate(true);
        refresh();
    }
}

// ---- Selectors -------------------------------------------------------------------------------------------------

void PlayerInstance::setHasAudio(const PlayerHasAudioRecord& record)
{
    m_audioPipeline->setHasAudio(record.hasAudio != 0);
}

void PlayerInstance::putFrame(const PlayerPutFrameRecord& put)
{
    m_videoPipeline->putFrame(put.frame, (put.flags & kPlayerPutFrameAtOutput) != 0,
                              (put.flags & kPlayerPutFrameAtLiveWindow) != 0);
}

// The speed comes as the bits of a float in the parameter.
void PlayerInstance::setSpeed(intptr_t param)
{
    float speed;
    // Only the low 32 bits count: 0x3F800000 is a speed of 1.0 and 0x40000000 is 2.0.
    uint32_t bits = uint32_t(param);
    memcpy(&speed, &bits, sizeof speed);
    m_videoPipeline->setPlaybackSpeed(speed);
    m_audioPipeline->setPlaybackSpeed(speed);
}

void PlayerInstance::setSafeArea(const PlayerSafeArea& area)
{
    // Ignored until the view has a size, since the area is drawn for the live window.
    if (m_viewParams.dispWidth && m_viewParams.dispHeight) {
        m_videoPipeline->setLiveWindowSafeArea(area);
        m_videoPipeline->refreshOutput();
    }
}

// No record deactivates.
int32_t PlayerInstance::activateFrom(intptr_t param)
{
    const auto* record = reinterpret_cast<const PlayerActivationRecord*>(param);
    return activate(record && record->activate != 0);
}

void PlayerInstance::setDisplayParameters(const PlayerDisplayParameters& parameters)
{
    m_videoPipeline->setVideoDisplayParam(parameters);
    m_videoPipeline->refreshOutput();
}

void PlayerInstance::setDynamicPlayback(intptr_t param)
{
    // pixelFormats and the next activation read this too. A mode that is already set on the box is
    // not chosen again here.
    m_dynamicPlayback = uint32_t(param);
    m_videoPipeline->setDynamicPlayback(m_dynamicPlayback != 0);
    m_velnorSuite->displayDynamicPlayback(m_dynamicPlayback != 0);
}

void PlayerInstance::parseSequence()
{
    // The mode list is empty until the first activation that opens the box, so the parser may be
    // given no modes.
    m_parser->ParseSequence(m_timelineID, *m_displayModes, 0);
}

void PlayerInstance::realTimeStatus(PlayerRealTimeStatusRecord& status)
{
    // The parser answers through the two pointers into the host's record, using the times of
    // dropped frames collected by the video pipeline.
    m_parser->GetRTStatus(status.time, &status.nextTime, &status.status, m_videoPipeline->getDroppedFramesTimes(),
                          *m_displayModes);
}
