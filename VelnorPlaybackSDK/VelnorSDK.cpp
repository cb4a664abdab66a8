// The playback SDK's one object: every call one selector of the video output driver's user client.
#include "VelnorSDK.h"

#include "SelectorCall.h"
#include "TimeConstraintThread.h"
#include "VlnDeviceFinder.h"

#include <mach/mach_time.h>

#include <atomic>
#include <cstdio>

namespace {

// Opens the first box found, lists the display modes of all boxes and starts a thread whose run
// loop receives the driver's messages. Program calls go to the driver through callSelector on
// m_connection; messages come back through callbackFunction to the stored callbacks. Choosing a
// mode of another box moves the connection, messages and audio access there. The program's threads
// and the notification thread share the callbacks and m_playing, which are atomic, and m_ready,
// which m_readyMutex guards.
constexpr uint64_t kRetryPauseMicroseconds = 500000;
constexpr int kModeAttempts = 4;
constexpr int kAudioAccessAttempts = 3;

// Turns microseconds into mach ticks, multiplying before dividing to keep precision. With a
// timebase of 125/3, 500000 microseconds give 500000 * 1000 * 3 / 125 = 12000000 ticks.
void pause(uint64_t microseconds)
{
    mach_timebase_info_data_t timebase{};
    mach_timebase_info(&timebase);
    mach_wait_until(mach_absolute_time() + microseconds * 1000 * timebase.denom / timebase.numer);
}

// The driver's messages come one frame period apart: the thread asks for a share of each period. A refusal is
// the system's for the whole process, so it is told once, not at every open.
void boostThreadPriority()
{
    static std::atomic<bool> told{false};
    if (!askTimeConstraintPolicy() && !told.exchange(true))
        fputs("Failed to boost the thread priority\n", stderr);
}

}  // namespace

// A null callback is refused and leaves the stored one in place, so a registration can be replaced
// but not removed.
bool VelnorSDK::Callback::store(SDKNotificationCallback callback, void* newContext)
{
    if (!callback)
        return false;
    function = callback;
    context = newContext;
    return true;
}

void VelnorSDK::Callback::call() const
{
    // Loaded once, so that the null test and the call use the same pointer.
    if (SDKNotificationCallback callback = function.load())
        callback(context.load());
}

// A constructor that throws gets no destructor call, so each failure below goes through fail(),
// which releases what exists so far. The thread is started last: fail() never has a running thread
// to end.
VelnorSDK::VelnorSDK()
{
    m_finder = new VlnDeviceFinder(g_videoOutputDriverName);
    if (m_finder->getNumberOfDevices() == 0)
        fail();
    const VlnDeviceInfo& device = *m_finder->getDeviceInfo(0);
    m_productName = device.productName;
    m_softwareVersion = device.softwareVersion;
    if (IOServiceOpen(device.service, mach_task_self(), 0, &m_connection) != kIOReturnSuccess)
        fail();
    // Set only once the open has succeeded, because releaseResources() takes a non-null m_service
    // to mean that m_connection must be closed.
    m_service = device.service;
    if (!_createDisplayMode(*m_finder))
        fail();
    m_notificationPort = IONotificationPortCreate(kIOMasterPortDefault);
    CFRunLoopSourceContext quit{};
    quit.info = this;
    quit.perform = &VelnorSDK::performQuit;
    m_quitSource = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &quit);
    if (!m_notificationPort || !m_quitSource || watchService(m_service, &m_notification) != kIOReturnSuccess ||
        pthread_create(&m_thread, nullptr, &VelnorSDK::_callbackThread, this) != 0)
        fail();
    pthread_mutex_lock(&m_readyMutex);
    // A condition wait can return without a signal, so the flag decides, not the wakeup.
    while (!m_ready)
        pthread_cond_wait(&m_readyCondition, &m_readyMutex);
    pthread_mutex_unlock(&m_readyMutex);
}

VelnorSDK::~VelnorSDK()
{
    CFRunLoopSourceSignal(m_quitSource);
    // After its loop ends the thread still uses the port's source and m_quitSource to take them
    // out of the loop, so it must be finished before they are released.
    pthread_join(m_thread, nullptr);
    releaseResources();
    pthread_mutex_destroy(&m_readyMutex);
    pthread_cond_destroy(&m_readyCondition);
}

void VelnorSDK::fail()
{
    releaseResources();
    throw -1;
}

// Closing the connections makes the driver stop the engine, drain its queues and give up the exclusive accesses.
void VelnorSDK::releaseResources()
{
    // Members still null are skipped, which lets this run after a constructor that got only part
    // of the way.
    if (m_notification)
        IOObjectRelease(m_notification);
    m_notification = IO_OBJECT_NULL;
    if (m_service)
        IOServiceClose(m_connection);
    m_service = IO_OBJECT_NULL;
    if (m_notificationPort)
        IONotificationPortDestroy(m_notificationPort);
    m_notificationPort = nullptr;
    if (m_quitSource)
        CFRelease(m_quitSource);
    m_quitSource = nullptr;
    delete m_finder;
    m_finder = nullptr;
    m_deviceHelper.uninitialize();
}

// Messages arrive through m_notificationPort, hence on the notification thread, with this object
// as their refcon. The caller must release the object put into `notification`; releasing it ends
// the messages.
kern_return_t VelnorSDK::watchService(io_service_t service, io_object_t* notification)
{
    return IOServiceAddInterestNotification(m_notificationPort, service, kIOGeneralInterest,
                                            &VelnorSDK::callbackFunction, this, notification);
}

// Joins the modes of all boxes into one list, using m_deviceHelper in turn for each box. A
// program's index counts through the whole list, while modeIndex counts within a box: if the first
// box has 20 modes, mode 3 of the second is entry 23.
bool VelnorSDK::_createDisplayMode(VlnDeviceFinder& finder)
{
    for (SInt32 device = 0; device < finder.getNumberOfDevices(); device++) {
        const VlnDeviceInfo& info = *finder.getDeviceInfo(device);
        int count = -1;
        if (m_deviceHelper.initialize(info.service) == kIOReturnSuccess)
            count = m_deviceHelper.getBufferVideoModeCount();
        for (int index = 0; index < count; index++) {
            // Both values index the lookup tables below, so they are checked first, as unsigned
            // numbers: a -1 would become 4294967295 and fail the check too.
            DeviceHelper::VideoMode mode = m_deviceHelper.getBufferVideoModeInfo(index);
            // A mode beyond the name tables is as good as no answer.
            if (uint32_t(mode.standard) >= uint32_t(kVideoStandardCount) ||
                uint32_t(mode.format) >= uint32_t(kVideoFormatCount)) {
                count = -1;
                break;
            }
            m_displayModes.push_back({info.productName + g_videoStandardToStringLookup[mode.standard] +
                                          g_videoFormatToStringLookup[mode.format],
                                      info.service, uint32_t(index), g_widthLookUp[mode.standard],
                                      g_heightLookUp[mode.standard], mode.standard, mode.format});
        }
        m_deviceHelper.uninitialize();
        // One box that cannot be read discards the modes of all of them and makes the constructor
        // fail; a box with 0 modes merely adds none.
        if (count < 0) {
            m_displayModes.clear();
            return false;
        }
    }
    return !m_displayModes.empty();
}

void* VelnorSDK::_callbackThread(void* object)
{
    static_cast<VelnorSDK*>(object)->runNotificationThread();
    return nullptr;
}

// Both sources are added before m_ready is set, so the constructor returns only when messages and
// the quit signal have a loop to go to. They also keep CFRunLoopRun from returning at once, as it
// does for a mode without sources.
void VelnorSDK::runNotificationThread()
{
    CFRunLoopRef runLoop = CFRunLoopGetCurrent();
    // The port owns this source, so it is not released here.
    CFRunLoopSourceRef messages = IONotificationPortGetRunLoopSource(m_notificationPort);
    CFRunLoopAddSource(runLoop, messages, kCFRunLoopDefaultMode);
    CFRunLoopAddSource(runLoop, m_quitSource, kCFRunLoopDefaultMode);
    _setThreadRunloop(runLoop);
    boostThreadPriority();
    pthread_mutex_lock(&m_readyMutex);
    m_ready = true;
    pthread_cond_signal(&m_readyCondition);
    pthread_mutex_unlock(&m_readyMutex);
    CFRunLoopRun();
    CFRunLoopRemoveSource(runLoop, m_quitSource, kCFRunLoopDefaultMode);
    CFRunLoopRemoveSource(runLoop, messages, kCFRunLoopDefaultMode);
}

// Performed by the notification thread's own run loop, so the current loop is the one to stop.
void VelnorSDK::performQuit(void*)
{
    CFRunLoopStop(CFRunLoopGetCurrent());
}

void VelnorSDK::callbackFunction(void* refcon, io_service_t, uint32_t messageType, void*)
{
    auto* sdk = static_cast<VelnorSDK*>(refcon);
    if (!sdk)
        return;
    switch (messageType) {
    case kVideoOutputFrameClockMessage:
        // Frame clock messages are dropped unless a play has been accepted; the completions below
        // are passed on in either state.
        if (sdk->m_playing.load())
            sdk->m_frameClock.call();
        break;
    case kVideoOutputVideoCompletionMessage:
        sdk->m_videoCompletion.call();
        break;
    case kVideoOutputAudioCompletionMessage:
        sdk->m_audioCompletion.call();
        break;
    default:
        break;
    }
}

bool VelnorSDK::getClockTick(uint64_t* tick, uint32_t* ticksPerFrame)
{
    // Copied out only after a call that returned both values, so a failure leaves the caller's
    // variables untouched.
    uint64_t outputs[2] = {};
    if (!tick || !ticksPerFrame ||
        callSelector(m_connection, kVideoOutputGetClockSDK, {}, outputs, 2) != kIOReturnSuccess)
        return false;
    *tick = outputs[0];
    *ticksPerFrame = uint32_t(outputs[1]);
    return true;
}

bool VelnorSDK::playAt(uint64_t tick, bool playVideo, bool playAudio)
{
    if (callSelector(m_connection, kVideoOutputPlayAtSDK, {tick, playVideo, playAudio}) != kIOReturnSuccess)
        return false;
    // Set only after the driver has accepted the play; a further playAt while playing finds 1 and
    // changes nothing.
    int32_t stopped = 0;
    m_playing.compare_exchange_strong(stopped, 1);
    return true;
}

bool VelnorSDK::stop()
{
    // Numbering restarts even when the driver refuses the stop; m_playing then stays 1 and the
    // frame clock callbacks go on.
    m_frameCounter = 0;
    if (callSelector(m_connection, kVideoOutputStopSDK, {}) != kIOReturnSuccess)
        return false;
    int32_t playing = 1;
    m_playing.compare_exchange_strong(playing, 0);
    return true;
}

bool VelnorSDK::addVideoFrame(uint8_t* data, int width, int height, int rowBytes, bool* starving)
{
    // The record carries the address of the pixels, not the pixels, so the program must keep the
    // buffer intact until the driver is done with it. The counter advances even when the call
    // fails, so a refused frame leaves a gap in the numbers.
    const VideoBuffer record{uint64_t(uintptr_t(data)), uint32_t(rowBytes), uint32_t(m_frameCounter++),
                             m_currentVideoFormat, uint16_t(width), uint16_t(height), 0, 0};
    uint64_t wasStarving = 0;
    kern_return_t result =
        callSelector(m_connection, kVideoOutputAddVideoFrameSDK, {}, &wasStarving, 1, &record, sizeof(record));
    // Written on failure too, so the return value must be checked before this one is relied on.
    if (starving)
        *starving = wasStarving != 0;
    return result == kIOReturnSuccess;
}

// Like the video frame, the samples are passed by address; the count is in sample frames, not
// bytes.
bool VelnorSDK::addAudioSamples(uint8_t* data, int sampleFrames, bool* starving)
{
    uint64_t wasStarving = 0;
    kern_return_t result = callSelector(m_connection, kVideoOutputAddAudioSamplesSDK,
                                        {uint64_t(uintptr_t(data)), uint64_t(sampleFrames)}, &wasStarving, 1);
    if (starving)
        *starving = wasStarving != 0;
    return result == kIOReturnSuccess;
}

// Shared by the getters that read one number: the driver's 64-bit scalar is cut to 32 bits, and
// `out` is written only on success.
bool VelnorSDK::readCount(uint32_t selector, uint32_t* out)
{
    uint64_t value = 0;
    if (!out || callSelector(m_connection, selector, {}, &value, 1) != kIOReturnSuccess)
        return false;
    *out = uint32_t(value);
    return true;
}

bool VelnorSDK::getMaxNumberOfVideoFrames(uint32_t* out)
{
    return readCount(kVideoOutputGetMaxNumberOfVideoFramesSDK, out);
}

bool VelnorSDK::getMaxNumberOfAudioSamples(uint32_t* out)
{
    return readCount(kVideoOutputGetMaxNumberOfAudioSamplesSDK, out);
}

bool VelnorSDK::getNumberOfAudioChannels(uint32_t* out)
{
    return readCount(kVideoOutputGetNumberOfAudioChannelsSDK, out);
}

bool VelnorSDK::getNumberOfQueuedVideoFrames(uint32_t* out)
{
    return readCount(kVideoOutputGetNumberOfQueuedVideoFramesSDK, out);
}

bool VelnorSDK::getNumberOfQueuedAudioSamples(uint32_t* out)
{
    return readCount(kVideoOutputGetNumberOfQueuedAudioSamplesSDK, out);
}

bool VelnorSDK::getNumberOfDisplayModes(uint32_t* out) const
{
    if (!out)
        return false;
    *out = uint32_t(m_displayModes.size());
    return !m_displayModes.empty();
}

bool VelnorSDK::getDisplayMode(uint32_t index, SDisplayModeVelnorSDK* out) const
{
    if (!out || index >= m_displayModes.size())
        return false;
    const SDisplayModeDescription& entry = m_displayModes[index];
    // Cuts a longer name to 127 characters and always ends it with a zero.
    snprintf(out->name, sizeof(out->name), "%s", entry.name.c_str());
    out->width = entry.width;
    out->height = entry.height;
    out->refreshRate = g_refreshRateLookUp[entry.standard];
    out->flag = entry.format != 2 ? 1 : 0;
    return true;
}

bool VelnorSDK::setDisplayMode(uint32_t index)
{
    if (index >= m_displayModes.size())
        return false;
    const SDisplayModeDescription& entry = m_displayModes[index];
    // An entry of the box in use needs only the mode set; one of another box takes the whole
    // connection there.
    if (entry.service != m_service)
        return moveTo(entry);
    // A new connection: the one that set the previous mode gives up its video path as it closes.
    if (m_deviceHelper.initialize(entry.service) != kIOReturnSuccess || !setBufferVideoMode(m_deviceHelper, entry))
        return false;
    // Changed only after success, since addVideoFrame puts it into each frame's record.
    m_currentVideoFormat = entry.format;
    return true;
}

// Pauses after each refusal, the last included, so a box that keeps refusing blocks the caller for
// 4 * 0.5 = 2 seconds besides the calls themselves.
bool VelnorSDK::setBufferVideoMode(DeviceHelper& helper, const SDisplayModeDescription& entry)
{
    for (int attempt = 0; attempt < kModeAttempts; attempt++) {
        if (helper.setBufferVideoMode(int(entry.modeIndex)) == kIOReturnSuccess)
            return true;
        pause(kRetryPauseMicroseconds);
    }
    return false;
}

// Frames, clock, play and audio follow the box whose mode was set. All the SDK needs of the new box (a
// connection, its messages, the audio access when the SDK holds it, the mode) is taken before anything of the
// old box is let go: when the new box refuses, the SDK stays on the old one as it was.
bool VelnorSDK::moveTo(const SDisplayModeDescription& entry)
{
    io_connect_t connection = IO_OBJECT_NULL;
    if (IOServiceOpen(entry.service, mach_task_self(), 0, &connection) != kIOReturnSuccess)
        return false;
    io_object_t notification = IO_OBJECT_NULL;
    DeviceHelper helper;
    // The chain stops at the first refusal. The audio access is asked for only if the SDK holds it
    // on the old box, and the mode is set last.
    const bool taken = watchService(entry.service, &notification) == kIOReturnSuccess &&
                       (!m_hasAudioAccess || askForAudioAccess(connection)) &&
                       helper.initialize(entry.service) == kIOReturnSuccess && setBufferVideoMode(helper, entry);
    if (!taken) {
        if (notification)
            IOObjectRelease(notification);
        // Closing gives the new box's audio access back.
        IOServiceClose(connection);
        return false;
    }
    IOObjectRelease(m_notification);
    IOServiceClose(m_connection);
    // The local helper now holds the old box's state and lives until the return.
    m_deviceHelper.swap(helper);
    m_notification = notification;
    m_connection = connection;
    m_service = entry.service;
    m_frameCounter = 0;
    // No play has been asked of the new box yet, so frame clock callbacks stay off until the next
    // playAt.
    m_playing = 0;
    m_currentVideoFormat = entry.format;
    return true;
}

// The answer is remembered so that moveTo() knows whether the next box must grant the access too.
bool VelnorSDK::takeAudioExclusiveAccess()
{
    m_hasAudioAccess = askForAudioAccess(m_connection);
    return m_hasAudioAccess;
}

// A call that succeeds but returns 0 counts as a refusal, just like a failed call. Granted at the
// second ask it has paused 0.5 seconds; refused three times, 1.5 seconds.
bool VelnorSDK::askForAudioAccess(io_connect_t connection)
{
    uint64_t granted = 0;
    for (int attempt = 0; attempt < kAudioAccessAttempts && !granted; attempt++) {
        if (callSelector(connection, kVideoOutputTakeAudioExclusiveAccess, {}, &granted, 1) != kIOReturnSuccess)
            granted = 0;
        if (!granted)
            pause(kRetryPauseMicroseconds);
    }
    return granted != 0;
}

bool VelnorSDK::registerForAudioCompletionVelnorSDK(SDKNotificationCallback callback, void* context)
{
    return m_audioCompletion.store(callback, context);
}

bool VelnorSDK::registerForVideoCompletionVelnorSDK(SDKNotificationCallback callback, void* context)
{
    return m_videoCompletion.store(callback, context);
}

bool VelnorSDK::registerForFrameClockVelnorSDK(SDKNotificationCallback callback, void* context)
{
    return m_frameClock.store(callback, context);
}
