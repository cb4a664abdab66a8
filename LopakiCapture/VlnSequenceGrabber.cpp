// The capture's sequence grabber: inputs, the idle timer, and the preview, record, stop and release sequences.
#include "VlnSequenceGrabber.h"

#include "CaptureLog.h"
#include "ScriptReport.h"
#include "ShowError.h"
#include "VlnCompressor.h"
#include "VlnOpenGLView.h"
#include "VlnSGAudioChan.h"
#include "VlnSGVideoChan.h"
#include "VolumeControl.h"

#include <CoreAudio/HostTime.h>
#include <CoreFoundation/HL40Bundle.h>
#include <Foundation/Foundation.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char* const g_szNameIdentifier = "Velnor";
constexpr double kStopPollSeconds = 0.010;
constexpr double kStopSettleSeconds = 0.270;
// While the video input's frame message idles the grabber, the timer only keeps sound flowing without a picture.
constexpr uint32_t kIdlesPerSecondBesideFrameMessages = 10;
constexpr uint64_t kInputLostNanos = 1000000000;
// A stop waits this long at most for the frames that ended before it and are still on their way from the box.
constexpr uint64_t kStopFramesWaitNanos = 250000000;
constexpr double kStopFramesPollSeconds = 0.002;

uint64_t hostNanos()
{
    return AudioConvertHostTimeToNanos(AudioGetCurrentHostTime());
}

std::string fromPascal(const unsigned char* text)
{
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

}  // namespace

std::unique_ptr<VlnSequenceGrabber> VlnSequenceGrabber::initWithController(VlnSequenceGrabberOwner* controller)
{
    static bool entered = (EnterMovies(), true);
    (void)entered;
    std::unique_ptr<VlnSequenceGrabber> grabber(new VlnSequenceGrabber());
    grabber->m_oSequenceGrabber = OpenDefaultComponent(SeqGrabComponentType, 0);
    OSErr error = grabber->m_oSequenceGrabber ? static_cast<OSErr>(SGInitialize(grabber->m_oSequenceGrabber))
                                              : OSErr(couldntGetRequiredComponent);
    if (error) {
        VLN_LOG_ERR(error);
        return nullptr;
    }
    grabber->m_parentPtr = controller;
    return grabber;
}

VlnSequenceGrabber::~VlnSequenceGrabber()
{
    finalize();
}

void VlnSequenceGrabber::setupAVChannels()
{
    m_video = VlnSGVideoChan::initWithSeqGrab(this);
    m_audio = VlnSGAudioChan::initWithSeqGrab(this);
    m_numberOfAudioChannels = m_audio ? m_audio->getNumberOfAudioChannels() : 0;
    m_bIsTesk = m_numberOfAudioChannels == 8;
    findVelnorInputs();
}

void VlnSequenceGrabber::finalize()
{
    if (m_timer) {
        m_timer->invalidate();
        m_timer = nullptr;
    }
    m_frameNotification.reset();
    m_aChannels.clear();
    if (m_oSequenceGrabber)
        CloseComponent(m_oSequenceGrabber);
    m_oSequenceGrabber = nullptr;
    m_video.reset();
    m_audio.reset();
    m_aInputs.clear();
}

OSErr VlnSequenceGrabber::addChannel(VlnSGChan* channel)
{
    if (std::find(m_aChannels.begin(), m_aChannels.end(), channel) == m_aChannels.end())
        m_aChannels.push_back(channel);
    return noErr;
}

VlnSGVideoChan* VlnSequenceGrabber::videoChannel() const
{
    return !m_aChannels.empty() && m_aChannels.front()->isVideoChannel() ? m_video.get() : nullptr;
}

// --- Idle timer -------------------------------------------------------------------------------------------------

// The driver's frame message idles the grabber as each frame lands; without a box to watch, the timer polls at
// the idle rate.
void VlnSequenceGrabber::startTimer()
{
    if (!m_frameNotification || !m_frameNotification->isActive())
        m_frameNotification = std::make_unique<VlnFrameNotification>([this] { idle(); });
    uint32_t rate = m_ui32IdlesPerSecond ? m_ui32IdlesPerSecond : (videoChannel() ? 60 : 10);
    if (m_frameNotification->isActive())
        rate = kIdlesPerSecondBesideFrameMessages;
    if (m_timer)
        m_timer->invalidate();  // one timer idles the grabber, never two
    m_timer = NSTimer::timerWithTimeInterval(1.0 / rate, true, [this](NSTimer* timer) { idleTimer(timer); });
    NSRunLoop* loop = NSRunLoop::currentRunLoop();
    for (NSString* mode : {NSDefaultRunLoopMode, NSModalPanelRunLoopMode, NSEventTrackingRunLoopMode})
        loop->addTimer(m_timer, mode);
    m_bIsStopRequested = false;
}

void VlnSequenceGrabber::idleTimer(NSTimer* timer)
{
    if (m_bIsStopRequested) {
        timer->invalidate();
        if (timer == m_timer)
            m_timer = nullptr;
        return;
    }
    idle();
}

void VlnSequenceGrabber::idle()
{
    if (m_bIsStopRequested || isStopped())
        return;
    const uint64_t lookStart = hostNanos();
    OSErr result = static_cast<OSErr>(SGIdle(m_oSequenceGrabber));
    if (!m_bIsRecording)
        return;
    notePicturesFound(hostNanos() - lookStart);
    // A disk that fails, or an input without a signal, ends the recording whatever the dropped-frame setting.
    VlnSGVideoChan* video = videoChannel();
    if (m_compressor && m_compressor->getMovieWriter()->writeError())
        endRecording("WriteError");
    else if (video && video->isSignalLost())
        endRecording("NoSignal");
    else if (isInputLost())
        endRecording(inputLossAlert());
    else if (m_bReportDroppedFrames && (result == codecDroppedFrameErr || isSoundLossAlone()))
        endRecording(droppedAlert());
}

// Sound found lost is told as such once a picture came after it was found. A stall of the whole input path loses
// both, and which of the two the program finds first is a matter of its threads: the pictures tell theirs by their
// gap as they come back (or, if they never do, by their loss), and it is told as pictures lost.
bool VlnSequenceGrabber::isSoundLossAlone()
{
    if (!isRecordedSoundLost())
        return false;
    const uint64_t arrival = videoChannel()->lastFrameArrival();
    if (!m_soundLossFoundAtArrival) {
        m_soundLossFoundAtArrival = arrival;
        return false;
    }
    return arrival != *m_soundLossFoundAtArrival;
}

// What a loss reported by the data callback was of: pictures (also when sound went with them), or sound alone.
const char* VlnSequenceGrabber::droppedAlert() const
{
    VlnSGVideoChan* video = videoChannel();
    return !(video && video->hasDroppedFrames()) && isRecordedSoundLost() ? "DroppedSound" : "DroppedFrames";
}

// Sound lost counts only when the recording takes sound.
bool VlnSequenceGrabber::isRecordedSoundLost() const
{
    VlnSGVideoChan* video = videoChannel();
    VlnSGAudioChan* audio = audioChannel();
    return video && video->recordAudio() && audio && audio->isSoundLost();
}

// Whether this idle found a picture; if not, since when the idles have found none. A look that took `lookNanos`
// (held inside the driver while the box's work waited) is time the program was kept from looking, not time it
// looked: the count moves on past it.
void VlnSequenceGrabber::notePicturesFound(uint64_t lookNanos)
{
    VlnSGVideoChan* video = videoChannel();
    const uint64_t arrival = video ? video->lastFrameArrival() : 0;
    if (arrival != m_lastArrivalSeen) {
        m_lastArrivalSeen = arrival;
        m_foundNoPictureSince.reset();
    } else if (!m_foundNoPictureSince) {
        m_foundNoPictureSince = hostNanos();
    } else {
        *m_foundNoPictureSince += lookNanos;
    }
}

// The idles have found no picture for a second, or the box's video input driver is gone: a recording never goes on
// over a frozen picture. Only the time the program looked and found none counts: kept from looking (a busy
// computer holding its main thread), it finds the pictures that came meanwhile waiting for it.
bool VlnSequenceGrabber::isInputLost() const
{
    if (m_frameNotification && m_frameNotification->isTerminated())
        return true;
    return videoChannel() && m_foundNoPictureSince && hostNanos() - *m_foundNoPictureSince > kInputLostNanos;
}

// Why the pictures stopped: the kernel host gone (nothing of the machine can be asked for), the box removed (the
// driver watched went away), or the input itself.
const char* VlnSequenceGrabber::inputLossAlert() const
{
    io_iterator_t services = 0;
    if (IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching("com_velnor_kdt_VideoInputDriver"),
            &services) != KERN_SUCCESS)
        return "KernelHostGone";
    IOObjectRelease(services);
    return m_frameNotification && m_frameNotification->isTerminated() ? "BoxRemoved" : "InputStopped";
}

// The recording ends by itself as Stop would end it: the movie finished over what was written, the button "Record"
// again, the preview restarted, and the person told why, once: when finishing the movie says why already (no
// picture came: only sound, or nothing, was recorded), that is the alert.
void VlnSequenceGrabber::endRecording(const char* alertKey)
{
    FirstAlertOnly oneAlert;
    m_bIsEndingWithCause = true;
    stop();
    m_bIsEndingWithCause = false;
    if (m_parentPtr)
        m_parentPtr->setStopButton();
    preview();
    showErrorForKey(alertKey);
}

// --- Preview, record, stop ------------------------------------------------------------------------------------------

OSErr VlnSequenceGrabber::preview()
{
    if (VlnSGVideoChan* video = videoChannel()) {
        if (video->getLiveWindow())
            video->getLiveWindow()->isDataValid(true);
        video->createChannel();
    }
    if (m_bIsPreviewing)
        return noErr;
    if (m_bIsRecording)
        stop();
    startTimer();
    OSErr error = static_cast<OSErr>(SGStartRecord(m_oSequenceGrabber));
    if (error) {
        VLN_LOG_ERR(error);
        return error;
    }
    m_bIsPreviewing = true;
    return noErr;
}

OSErr VlnSequenceGrabber::record()
{
    if (m_bIsRecording)
        return noErr;
    if (m_bIsPreviewing)
        stop();
    for (VlnSGChan* channel : m_aChannels) {
        if (channel->isVideoChannel())
            static_cast<VlnSGVideoChan*>(channel)->resetTimestamp();
        else if (channel->isAudioChannel()) {
            static_cast<VlnSGAudioChan*>(channel)->startPremixCallback();
            static_cast<VlnSGAudioChan*>(channel)->startCountingLostSound();
        }
    }
    // The stop of the preview above must not end this recording's audio: the writer starts afresh here.
    if (m_compressor)
        m_compressor->getMovieWriter()->startRecording();
    startTimer();
    OSErr error = static_cast<OSErr>(SGStartRecord(m_oSequenceGrabber));
    if (error) {
        VLN_LOG_ERR(error);
        return error;
    }
    m_bIsRecording = true;
    m_recordingStart = hostNanos();
    m_lastArrivalSeen = videoChannel() ? videoChannel()->lastFrameArrival() : 0;
    m_foundNoPictureSince.reset();
    m_soundLossFoundAtArrival.reset();
    return noErr;
}

OSErr VlnSequenceGrabber::stop()
{
    if (isStopped())
        return noErr;
    const uint64_t stoppedAt = hostNanos();
    m_bIsStopRequested = true;
    const char* lossAtStop = m_bIsRecording ? takeFramesBefore(stoppedAt) : nullptr;
    OSErr error = static_cast<OSErr>(SGStop(m_oSequenceGrabber));
    if (error) {
        VLN_LOG_ERR(error);
        // A grabber that cannot stop has lost its box or kernel host: a recording is finished all the same.
        if (!m_bIsRecording)
            return error;
    }
    m_bIsPreviewing = false;
    // The grabber's stop hands out the last of the sound: a loss in it is told as one before.
    if (m_bIsRecording && !lossAtStop && m_bReportDroppedFrames && isRecordedSoundLost())
        lossAtStop = "DroppedSound";
    if (m_compressor) {
        m_compressor->stopCompression();
        while (!m_compressor->isCompressionDone())
            NSThread::sleepForTimeInterval(kStopPollSeconds);
    }
    if (m_bIsRecording) {
        if (m_compressor)
            m_compressor->stopRecording();
        m_bIsRecording = false;
        reportRecordingLength(stoppedAt, lossAtStop || m_bIsEndingWithCause);
        if (lossAtStop && !m_bIsEndingWithCause)
            showErrorForKey(lossAtStop);
    }
    NSThread::sleepForTimeInterval(kStopSettleSeconds);
    return error;
}

// The frames that began before the stop belong to the recording: those waiting in the digitizer's ring, and those
// still on their way from the box, waited for a little; those that began after it do not. A frame lost among them is told as a loss during the
// recording would be (an alert key; null when none).
const char* VlnSequenceGrabber::takeFramesBefore(uint64_t stoppedAt)
{
    VlnSGVideoChan* video = videoChannel();
    if (video)
        video->endRecordingAt(int64_t(stoppedAt));
    for (;;) {
        const OSErr result = static_cast<OSErr>(SGIdle(m_oSequenceGrabber));
        if (video && video->isSignalLost())
            return "NoSignal";
        if (result == codecDroppedFrameErr && m_bReportDroppedFrames)
            return droppedAlert();
        // Without a picture yet there is nothing to wait for; frames that never came are a loss.
        if (!video || !video->pictureStart() || video->picturesEnd() >= int64_t(stoppedAt))
            return nullptr;
        if (hostNanos() - stoppedAt > kStopFramesWaitNanos)
            return m_bReportDroppedFrames ? "DroppedFrames" : nullptr;
        NSThread::sleepForTimeInterval(kStopFramesPollSeconds);
    }
}

OSErr VlnSequenceGrabber::releaseChannel()
{
    stop();
    if (VlnSGVideoChan* video = videoChannel()) {
        if (video->getLiveWindow())
            video->getLiveWindow()->isDataValid(false);
        video->releaseChannel();
    }
    return noErr;
}

OSErr VlnSequenceGrabber::pause()
{
    if (isStopped())
        return noErr;
    OSErr error = static_cast<OSErr>(SGPause(m_oSequenceGrabber, 1));
    if (error)
        VLN_LOG_ERR(error);
    return error;
}

OSErr VlnSequenceGrabber::resume()
{
    return isStopped() ? OSErr(noErr) : static_cast<OSErr>(SGPause(m_oSequenceGrabber, 0));
}

bool VlnSequenceGrabber::isPaused()
{
    Byte paused = 0;
    return !isStopped() && SGGetPause(m_oSequenceGrabber, &paused) == noErr && paused;
}

// The time from the recording's first picture (its start when none came) to the moment its stop was asked, which
// its movie should last to within a frame: the frames that ended before the stop are taken before it ends. The
// digitizer's first frame comes a few frame periods after the start. A recording that ended on a loss holds the
// pictures up to it: it lasts to the end of its last picture.
void VlnSequenceGrabber::reportRecordingLength(uint64_t stoppedAt, bool endedOnLoss)
{
    VlnSGVideoChan* video = videoChannel();
    const bool pictures = video && video->pictureStart();
    const int64_t start = pictures ? video->pictureStart() : int64_t(m_recordingStart);
    const int64_t end =
        endedOnLoss && pictures ? std::min(int64_t(stoppedAt), video->picturesEnd()) : int64_t(stoppedAt);
    m_recordedSeconds = double(end - start) / 1e9;
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%.3f", m_recordedSeconds);
    reportToScript(std::string("recorded ") + seconds + " s");
}

// --- Inputs and settings ------------------------------------------------------------------------------------------

OSErr VlnSequenceGrabber::findVelnorInputs()
{
    VlnSGVideoChan* video = videoChannel();
    SGDeviceList list = nullptr;
    OSErr error = video ? static_cast<OSErr>(SGGetChannelDeviceList(video->getChannel(), sgDeviceListIncludeInputs, &list))
                        : OSErr(noErr);
    if (list) {
        for (short i = 0; i < (**list).count; ++i) {
            const SGDeviceName& device = (**list).entry[i];
            if (device.name[0] < 6 || memcmp(device.name + 1, g_szNameIdentifier, 6) != 0 || !device.inputs)
                continue;
            for (short j = 0; j < (**device.inputs).count; ++j)
                m_aInputs.emplace_back(fromPascal(device.name), fromPascal((**device.inputs).entry[j].name), j);
        }
        SGDisposeDeviceList(m_oSequenceGrabber, list);
    }
    if (error)
        VLN_LOG_ERR(error);
    if (m_aInputs.empty()) {
        showMissingInputs();
        return noHardwareErr;
    }
    return error;
}

// Without the box's digitizer among the components, no box could give an input: the person is told where the
// components were looked for rather than to check the box.
void VlnSequenceGrabber::showMissingInputs()
{
    ComponentDescription digitizer{videoDigitizerComponentType, 0, 'VLNV', 0, 0};
    if (FindNextComponent(nullptr, &digitizer)) {
        showCause(alertText("NoInputFound"));
        return;
    }
    std::string folders;
    if (CFArrayRef searched = HL40BundleSearchPathCopy(kHL40BundleKindQuickTime)) {
        for (CFIndex i = 0; i < CFArrayGetCount(searched); ++i) {
            char folder[4096];
            if (CFStringGetCString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(searched, i)), folder,
                    sizeof folder, kCFStringEncodingUTF8))
                folders += std::string(folders.empty() ? "" : "\n") + folder;
        }
        CFRelease(searched);
    }
    showCause(NSString::stringWithFormat("%s\n%s", alertText("ComponentsNotFound")->UTF8String(), folders.c_str()));
}

OSErr VlnSequenceGrabber::selectInput(long index)
{
    VlnSGVideoChan* video = videoChannel();
    if (!video)
        return noErr;
    if (index < 0 || size_t(index) >= m_aInputs.size())
        return paramErr;
    OSErr error = video->selectInput(m_aInputs[size_t(index)]);
    m_inputIndex = index;
    return error;
}

void VlnSequenceGrabber::grabFrame(const std::string& path, int32_t format)
{
    for (VlnSGChan* channel : m_aChannels)
        if (channel->isVideoChannel())
            static_cast<VlnSGVideoChan*>(channel)->grabFrame(path, format);
}

void VlnSequenceGrabber::isSDAnamorphic(bool anamorphic)
{
    if (m_compressor)
        m_compressor->setSDAnamorphic(anamorphic);
    for (VlnSGChan* channel : m_aChannels)
        if (channel->isVideoChannel())
            static_cast<VlnSGVideoChan*>(channel)->setSDAnamorphic(anamorphic);
}

void VlnSequenceGrabber::setNumberOfAudioChannels(int channels)
{
    if (m_audio) {
        stop();
        m_audio->setChannelLayout(channels);
    }
    preview();
    if (m_volumeControlPtr)
        m_volumeControlPtr->setNumberOfAudioChannels(channels);
}

Rect* VlnSequenceGrabber::getVideoRect()
{
    VlnSGVideoChan* video = videoChannel();
    return video ? video->getVideoRect() : nullptr;
}

void VlnSequenceGrabber::setCompressor(VlnCompressor* compressor)
{
    m_compressor = compressor;
    for (VlnSGChan* channel : m_aChannels)
        channel->setCompressor(compressor);
}

void VlnSequenceGrabber::setCodec()
{
    if (m_compressor)
        m_compressor->setCompression(true);
}

OSErr VlnSequenceGrabber::setPath(const std::string& path)
{
    return m_compressor ? m_compressor->setPath(path) : OSErr(paramErr);
}

void VlnSequenceGrabber::recordAudio(bool record)
{
    if (VlnSGVideoChan* video = videoChannel())
        video->setRecordAudio(record);
}

void VlnSequenceGrabber::setLiveWindow(VlnOpenGLView* view)
{
    for (VlnSGChan* channel : m_aChannels)
        if (channel->isVideoChannel())
            static_cast<VlnSGVideoChan*>(channel)->setLiveWindow(view);
}

void VlnSequenceGrabber::setVolumeControl(VolumeControl* control)
{
    if (VlnSGVideoChan* video = videoChannel()) {
        video->setVolumeControl(control);
        control->setNumberOfAudioChannels(m_numberOfAudioChannels);
    }
    m_volumeControlPtr = control;
}
