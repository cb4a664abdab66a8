// The box's QuickTime video output: display modes from the driver, Begin and End, and the box's sound device.
#include "VlnVideoOutput.h"

#include "VideoStandardStrings.h"

#include <CoreAudio/CoreAudio.h>
#include <mach/mach_time.h>

namespace {

// A long on purpose: the constructor throws it as it stands, with the same type as its other two
// throws, so one handler catches all three.
constexpr long kNoHardware = -200;
// With the pause below, a mode that never takes costs four attempts and four pauses, about 2
// seconds, before Begin fails.
constexpr int kModeAttempts = 4;
constexpr uint64_t kModeRetryPauseNanos = 500000000;
// What the base 'vout' makes the graphics world of: this instance's address and a row of nothing to draw into.
constexpr long kGWorldRowBytes = 68;

// Describes the 'HL40' pixel format to the Image Compression Manager. The result is ignored, so a
// refused registration does not stop the component from opening.
void registerPixelFormat()
{
    ICMPixelFormatInfo info{};
    info.size = sizeof info;
    info.bitsPerPixel[0] = 32;
    info.defaultGammaLevel = -1;  // kQTUseSourceGammaLevel
    ICMSetPixelFormatInfo('HL40', &info);
}

// Blocks the calling thread. Nanoseconds become clock ticks by multiplying with denom before
// dividing by numer, which keeps the precision: with a timebase of 125/3, 500000000 ns gives
// 500000000 * 3 / 125 = 12000000 ticks.
void pause(uint64_t nanos)
{
    mach_timebase_info_data_t timebase{};
    mach_timebase_info(&timebase);
    mach_wait_until(mach_absolute_time() + nanos * timebase.denom / timebase.numer);
}

// The display mode of one buffer video mode of a box; false for a mode outside the name tables.
bool describeMode(const VlnDeviceInfo& box, uint32_t index, const com_velnor_kdt_DriverHelpers::VideoMode& mode,
                  SDisplayModeDescription* description)
{
    // Both values index the lookup tables below, so they are checked first. The unsigned
    // comparison leaves no negative case to handle.
    if (mode.standard >= uint32_t(kVideoStandardCount) || mode.format >= uint32_t(kVideoFormatCount))
        return false;
    *description = {box.productName,
                    box.productName + g_videoStandardToStringLookup[mode.standard] +
                        g_videoFormatToStringLookup[mode.format],
                    box.service,
                    index,
                    g_widthLookUp[mode.standard],
                    g_heightLookUp[mode.standard],
                    mode.standard,
                    mode.format};
    return true;
}

// The caller owns the returned string and must release it. On failure the result is null and the
// reason is in status, which is overwritten on every call.
CFStringRef copyDeviceString(AudioDeviceID device, AudioObjectPropertySelector selector, OSStatus* status)
{
    AudioObjectPropertyAddress address{selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
    CFStringRef value = nullptr;
    uint32_t size = sizeof value;
    *status = AudioObjectGetPropertyData(device, &address, 0, nullptr, &size, &value);
    return *status == kAudioHardwareNoError ? value : nullptr;
}

}  // namespace

// A constructor that throws never gets its destructor run, so each failure after the base is
// opened closes it by hand before throwing. A new step that can fail here has to do the same.
VlnVideoOutput::VlnVideoOutput(ComponentInstance self)
    : m_self(self), m_target(self), m_finder(g_videoOutputDriverName)
{
    if (OSErr error = OpenADefaultComponent(QTVideoOutputComponentType, QTVideoOutputComponentBaseSubType, &m_base))
        throw long(error);
    // Makes this instance the base's target, so calls the base makes on its target arrive here and
    // see the overridden behaviour.
    if (ComponentResult error = ComponentSetTarget(m_base, self)) {
        CloseComponent(m_base);
        throw long(error);
    }
    registerPixelFormat();
    if (m_finder.getNumberOfDevices() == 0) {
        CloseComponent(m_base);
        throw kNoHardware;
    }
}

// Also handles an instance closed without End. The output leaves the registry before its
// connection goes away, so a lookup there cannot lead to a closed connection, and the base is
// closed after everything that was opened on top of it.
VlnVideoOutput::~VlnVideoOutput()
{
    VideoOutputRegistry::remove(this);
    m_device.uninitialize();
    closeClock();
    CloseComponent(m_base);
    if (m_displayModeList)
        QTDisposeAtomContainer(m_displayModeList);
}

// The base is told first, and the new target is stored only if it accepts, so the two do not
// disagree after an error.
ComponentResult VlnVideoOutput::target(ComponentInstance target)
{
    if (ComponentResult error = CallComponentTarget(m_base, target))
        return error;
    m_target = target;
    return noErr;
}

// Every box's buffer video modes, in the finder's order; a box whose count or mode query fails gives the modes
// read so far.
OSErr VlnVideoOutput::collectDisplayModes()
{
    // A helper separate from m_device, so listing the modes leaves the connection used for playing
    // alone.
    VideoOutputDeviceHelper lister;
    for (SInt32 b = 0; b < m_finder.getNumberOfDevices(); b++) {
        const VlnDeviceInfo& box = *m_finder.getDeviceInfo(b);
        uint32_t count = 0;
        // A failure only sets the count to zero, so the loop is skipped but uninitialize below
        // still runs and the next box is tried.
        if (lister.initialize(box.service) != KERN_SUCCESS || lister.getBufferVideoModeCount(&count) != KERN_SUCCESS)
            count = 0;
        for (uint32_t i = 0; i < count; i++) {
            VideoOutputDeviceHelper::VideoMode mode{};
            SDisplayModeDescription description;
            // A mode that describeMode rejects ends this box's list just as a failed query does.
            // Later modes of the same box are not looked at.
            if (lister.getBufferVideoModeInfo(i, &mode) != KERN_SUCCESS || !describeMode(box, i, mode, &description))
                break;
            // The position in this list decides the display mode ID, so the order must not change
            // once IDs are handed out. With three modes on the first box and two on the second,
            // the second box's mode 1 lands at place 4 and has ID 5.
            m_displayModes.push_back(description);
        }
        lister.uninitialize();
    }
    // An empty result is an error and leaves the list empty, so the next caller queries the boxes
    // again. A list with entries is kept for the life of the instance.
    return m_displayModes.empty() ? OSErr(kNoHardware) : OSErr(noErr);
}

ComponentResult VlnVideoOutput::getDisplayModeList(QTAtomContainer* list)
{
    if (!list)
        return paramErr;
    *list = nullptr;
    // The container is built once and kept. Each caller gets a full copy of its own, so disposing
    // of that copy does not touch the cached one.
    if (!m_displayModeList) {
        if (m_displayModes.empty())
            if (OSErr error = collectDisplayModes())
                return error;
        if (OSErr error = newDisplayModeList(m_displayModes, &m_displayModeList))
            return error;
    }
    return QTCopyAtom(m_displayModeList, kParentAtomIsContainer, list);
}

// Needs an initialized m_device. It pauses after each failed attempt, the last included, and
// returns at once on success.
bool VlnVideoOutput::programMode(uint32_t bufferModeIndex)
{
    for (int attempt = 0; attempt < kModeAttempts; attempt++) {
        if (m_device.setBufferVideoMode(bufferModeIndex) == KERN_SUCCESS)
            return true;
        pause(kModeRetryPauseNanos);
    }
    return false;
}

// Begin's steps on the box: the mode the program chose (by its ID, one more than its place in the list), the
// driver connection, the mode programmed, the clock.
ComponentResult VlnVideoOutput::beginOnBox()
{
    if (m_displayModes.empty())
        if (OSErr error = collectDisplayModes())
            return error;
    long displayModeID = 0;
    // The table has no row for this call, so asking this instance reaches the base, which keeps
    // the program's choice.
    if (ComponentResult error = QTVideoOutputGetDisplayMode(m_self, &displayModeID))
        return error;
    // Testing for less than 1 first keeps a negative ID from turning into a huge size_t. With five
    // modes, IDs 1 to 5 become places 0 to 4, and 0 or 6 gives paramErr.
    if (displayModeID < 1 || size_t(displayModeID) > m_displayModes.size())
        return paramErr;
    m_currentMode = size_t(displayModeID - 1);
    const SDisplayModeDescription& mode = m_displayModes[m_currentMode];
    // The mode is programmed only if the connection opened. Either failure reads as no hardware,
    // and begin does the cleaning up.
    if (m_device.initialize(mode.service) != KERN_SUCCESS || !programMode(mode.bufferModeIndex))
        return kNoHardware;
    // The clock is optional: without one, Begin still succeeds and getClock hands out null.
    if (OpenADefaultComponent(clockComponentType, 'HL40', &m_clock) != noErr)
        m_clock = nullptr;
    return noErr;
}

// Starts the base first, then the box. If the box fails, everything is undone, including the
// base's Begin, so the caller must not call End after an error.
ComponentResult VlnVideoOutput::begin()
{
    if (ComponentResult error = QTVideoOutputBegin(m_base))
        return error;
    if (ComponentResult error = beginOnBox()) {
        m_device.uninitialize();
        closeClock();
        QTVideoOutputEnd(m_base);
        return error;
    }
    // Registered last, because begunState reads the connection and the current mode, which are
    // valid only once beginOnBox has succeeded.
    m_begun = true;
    VideoOutputRegistry::add(this);
    return noErr;
}

// Refuses with paramErr unless begun. Once started it runs through: an error from the base's End
// is returned, but the output still counts as ended.
ComponentResult VlnVideoOutput::end()
{
    if (!m_begun)
        return paramErr;
    // No frame reaches the connection once it is out of the registry; closing it drops what the driver queued.
    VideoOutputRegistry::remove(this);
    m_device.uninitialize();
    const ComponentResult result = QTVideoOutputEnd(m_base);
    closeClock();
    m_begun = false;
    return result;
}

void VlnVideoOutput::closeClock()
{
    if (m_clock)
        CloseComponent(m_clock);
    // Clearing the pointer lets begin's failure path, end and the destructor all call this without
    // closing the same clock twice.
    m_clock = nullptr;
}

// Indexes the mode list without a check, so it may be called only after Begin has chosen a mode.
BegunVideoOutput VlnVideoOutput::begunState() const
{
    const SDisplayModeDescription& mode = m_displayModes[m_currentMode];
    return {m_device.connection(), mode.standard, mode.format};
}

// The address identifies this instance and is not pixel memory: nothing may draw through it. It
// stays the same for the life of the instance, begun or not.
ComponentResult VlnVideoOutput::getGWorldParameters(Ptr* baseAddr, long* rowBytes, CTabHandle* colorTable)
{
    if (!baseAddr || !rowBytes)
        return paramErr;
    *baseAddr = reinterpret_cast<Ptr>(this);
    *rowBytes = kGWorldRowBytes;
    if (colorTable)
        *colorTable = nullptr;
    return noErr;
}

// The output keeps ownership of the clock. End closes it, so a caller must not close it or use it
// afterwards.
ComponentResult VlnVideoOutput::getClock(ComponentInstance* clock) const
{
    if (!clock)
        return paramErr;
    *clock = m_clock;  // open only while begun
    return noErr;
}

// Finds the box's sound device by name, since nothing else here links the two. Before the first
// Begin the current mode is place 0, so the first listed box is used.
OSStatus VlnVideoOutput::getMyAudioDriverUID(CFStringRef* uid)
{
    // The error can be dropped because a list that stays empty fails the range check that follows.
    if (m_displayModes.empty())
        collectDisplayModes();
    if (m_currentMode >= m_displayModes.size())
        return badComponentType;
    // The name must match in full: a product called "Box" is looked up as "Box Audio Output".
    const std::string wanted = m_displayModes[m_currentMode].productName + " Audio Output";
    CFStringRef wantedName = CFStringCreateWithCString(nullptr, wanted.c_str(), kCFStringEncodingUTF8);
    if (!wantedName)
        return memFullErr;

    AudioObjectPropertyAddress devicesAddress{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
                                              kAudioObjectPropertyElementMain};
    AudioDeviceID devices[64];
    uint32_t size = sizeof devices;
    // On return, size holds the bytes written, so the loop limit is the number of devices: 12
    // bytes of 4-byte IDs means three.
    OSStatus status = AudioObjectGetPropertyData(kAudioObjectSystemObject, &devicesAddress, 0, nullptr, &size, devices);
    *uid = nullptr;
    // Ends at the first match or the first failing query, so of two devices with the same name the
    // earlier one wins.
    for (uint32_t i = 0; status == kAudioHardwareNoError && !*uid && i < size / sizeof(AudioDeviceID); i++) {
        CFStringRef name = copyDeviceString(devices[i], kAudioObjectPropertyName, &status);
        if (name && CFStringCompare(name, wantedName, 0) == kCFCompareEqualTo)
            *uid = copyDeviceString(devices[i], kAudioDevicePropertyDeviceUID, &status);
        if (name)
            CFRelease(name);
    }
    CFRelease(wantedName);
    if (status != kAudioHardwareNoError)
        return status;
    return *uid ? OSStatus(noErr) : OSStatus(badComponentType);
}

// Offers one sound output, at index 1. The component found is remembered and later calls skip the
// search, even if another mode has been begun since.
ComponentResult VlnVideoOutput::getIndSoundOutput(long index, Component* component)
{
    if (!component)
        return paramErr;
    *component = nullptr;
    if (index != 1)
        return paramErr;
    if (m_soundOutput) {
        *component = m_soundOutput;
        return noErr;
    }
    CFStringRef uid = nullptr;
    if (OSStatus status = getMyAudioDriverUID(&uid))
        return ComponentResult(status);
    SMStatus status{};
    SndManagerStatus(sizeof status, &status);

    // The zeros for manufacturer and flags are wildcards, so every HAL output component is
    // visited.
    ComponentDescription looking{kSoundOutputDeviceType, kHALOutputSubType, 0, 0, 0};
    ComponentResult result = badComponentType;
    // The result doubles as the loop's state: badComponentType means still searching, noErr means
    // found, and an error from a component ends the search.
    for (Component c = FindNextComponent(nullptr, &looking); c && result == badComponentType;
         c = FindNextComponent(c, &looking)) {
        CFStringRef componentUID = nullptr;
        if (ComponentResult error = SoundComponentGetInfo(reinterpret_cast<ComponentInstance>(c), nullptr,
                                                          siOutputDeviceUID, &componentUID)) {
            result = error;
            break;
        }
        if (componentUID && CFStringCompare(componentUID, uid, 0) == kCFCompareEqualTo) {
            m_soundOutput = c;
            result = noErr;
        }
        if (componentUID)
            CFRelease(componentUID);
    }
    CFRelease(uid);
    *component = m_soundOutput;
    return result;
}

// Gives the caller a string of its own to release. On an error the caller's pointer is left
// unwritten.
ComponentResult VlnVideoOutput::copyIndAudioOutputDeviceUID(long index, CFStringRef* uid)
{
    if (index != 1 || !uid)
        return paramErr;
    CFStringRef found = nullptr;
    if (OSStatus status = getMyAudioDriverUID(&found))
        return ComponentResult(status);
    *uid = CFStringCreateCopy(nullptr, found);
    CFRelease(found);
    return noErr;
}

// By Component Manager convention the high 16 bits are the interface version and the low 16 bits
// the implementation's, so this reads as 1 and 1.
ComponentResult VlnVideoOutputVersion(VlnVideoOutput*)
{
    return 0x10001;
}

ComponentResult VlnVideoOutputGetDisplayModeList(VlnVideoOutput* output, QTAtomContainer* list)
{
    return output->getDisplayModeList(list);
}

ComponentResult VlnVideoOutputBegin(VlnVideoOutput* output)
{
    return output->begin();
}

ComponentResult VlnVideoOutputEnd(VlnVideoOutput* output)
{
    return output->end();
}

ComponentResult VlnVideoOutputGetGWorldParameters(VlnVideoOutput* output, Ptr* baseAddr, long* rowBytes,
                                                  CTabHandle* colorTable)
{
    return output->getGWorldParameters(baseAddr, rowBytes, colorTable);
}

ComponentResult VlnVideoOutputGetIndSoundOutput(VlnVideoOutput* output, long index, Component* component)
{
    return output->getIndSoundOutput(index, component);
}

ComponentResult VlnVideoOutputGetClock(VlnVideoOutput* output, ComponentInstance* clock)
{
    return output->getClock(clock);
}

ComponentResult VlnVideoOutputCopyIndAudioOutputDeviceUID(VlnVideoOutput* output, long index, CFStringRef* uid)
{
    return output->copyIndAudioOutputDeviceUID(index, uid);
}

// Reports success but changes nothing: width, height and standard come from the display mode
// chosen at Begin. VlnVideoOutputSetProgressive does the same.
ComponentResult VlnVideoOutputSet16By9(VlnVideoOutput*)
{
    return noErr;
}

ComponentResult VlnVideoOutputSetProgressive(VlnVideoOutput*)
{
    return noErr;
}

ComponentResult VlnVideoOutputSetHide(VlnVideoOutput*)
{
    return unimpErr;
}

// Clears the result before refusing, so a caller that ignores the error finds null and not an
// uninitialized pointer. VlnVideoOutputGetDisplayGLContext follows the same rule.
ComponentResult VlnVideoOutputGetDisplayPort(VlnVideoOutput*, void** port)
{
    if (port)
        *port = nullptr;
    return unimpErr;
}

ComponentResult VlnVideoOutputGetDisplayGLContext(VlnVideoOutput*, void** context)
{
    if (context)
        *context = nullptr;
    return unimpErr;
}

ComponentResult VlnVideoOutputSetGLShareContext(VlnVideoOutput*)
{
    return unimpErr;
}
