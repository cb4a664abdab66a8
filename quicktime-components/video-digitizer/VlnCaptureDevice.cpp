// The digitizer's client of the video input driver.
#include "VlnCaptureDevice.h"

#include <mach/mach_time.h>

#include <VideoInputDriver/VideoInputUserClientTypes.h>

#include <VideoStandardStrings.h>
#include <VlnDeviceFinder.h>

#include <cstring>

using namespace com_velnor_kdt_DriverHelpers;

namespace {

// Connects to the video input driver, maps its ring memory, and keeps the driver modes that fit
// the component subtype as a numbered list of inputs. After a successful init, initCaptureDevice
// turns an input number into a driver mode and programs it, enableCapture switches capture on, and
// frames are then fetched with isFrameAvailable and given back with releaseFrameBuffer. Input
// numbers are positions in m_inputs, while the driver takes its own mode indexes, so each entry
// holds both.
constexpr int kModeAttempts = 4;
constexpr uint64_t kModeRetryPause = 500000000;  // nanoseconds of the machine clock
constexpr OSErr kNoBox = -200;

}  // namespace

VlnCaptureDevice::~VlnCaptureDevice()
{
    disconnectFromKext();
}

kern_return_t VlnCaptureDevice::connectToKext(const VlnDeviceInfo& info)
{
    m_service = info.service;
    // This object keeps its own reference to the service, which disconnectFromKext gives back
    // after closing the connection.
    IOObjectRetain(m_service);
    m_productName = info.productName;
    kern_return_t result = IOServiceOpen(m_service, mach_task_self(), 0, &m_connection);
    if (result != KERN_SUCCESS) {
        m_connection = IO_OBJECT_NULL;
        // disconnectFromKext returns at once when there is no connection, so the reference has to
        // be released here.
        IOObjectRelease(m_service);
        m_service = IO_OBJECT_NULL;
        return result;
    }
    result = IOConnectMapMemory(
        m_connection, kVideoInputRingMemoryType, mach_task_self(), &m_ringAddress, &m_ringSize, kIOMapAnywhere);
    if (result != KERN_SUCCESS) {
        m_ringAddress = 0;
        m_ringSize = 0;
        // The connection is open by now, so the common teardown closes it; the zeroed ring address
        // makes it skip the unmapping.
        disconnectFromKext();
    }
    return result;
}

void VlnCaptureDevice::disconnectFromKext()
{
    // An open connection is the mark that there is something to undo, so a second call, such as
    // the destructor's after a failed init, does nothing.
    if (m_connection == IO_OBJECT_NULL)
        return;
    // The ring is unmapped while the connection is still open, because the unmapping call needs
    // it.
    if (m_ringAddress)
        IOConnectUnmapMemory(m_connection, kVideoInputRingMemoryType, mach_task_self(), m_ringAddress);
    m_ringAddress = 0;
    m_ringSize = 0;
    IOServiceClose(m_connection);
    m_connection = IO_OBJECT_NULL;
    IOObjectRelease(m_service);
    m_service = IO_OBJECT_NULL;
}

OSErr VlnCaptureDevice::init(const VlnDeviceInfo& info, OSType subtype)
{
    m_subtype = subtype;
    // The modes are read only once the connection stands. If either step fails, the inputs
    // gathered so far are dropped too, so a failed init leaves an empty list.
    if (connectToKext(info) != KERN_SUCCESS || listInputs() != noErr) {
        disconnectFromKext();
        m_inputs.clear();
        return kNoBox;
    }
    return noErr;
}

// The two HD subtypes go by height alone, so interlaced and progressive modes of that height both
// fit; the SD ones also ask for two fields.
bool VlnCaptureDevice::matchesSubtype(const ImageDescriptorParameters& row) const
{
    switch (m_subtype) {
    case 'XHD1': return row.height == 720;
    case 'XHD2': return row.height == 1080;
    case 'XSD1': return row.height == 486 && row.fieldCount == 2;
    case 'XSD2': return row.height == 576 && row.fieldCount == 2;
    default: return false;
    }
}

OSErr VlnCaptureDevice::listInputs()
{
    UInt16 count = 0;
    if (getNumberOfInputModes(&count) != noErr || count < 1)
        return kNoBox;
    // An unknown subtype fails here, before any descriptor is read. A known one that no mode fits
    // still succeeds, with an empty list.
    switch (m_subtype) {
    case 'XHD1':
    case 'XHD2':
    case 'XSD1':
    case 'XSD2': break;
    default: return kNoBox;
    }
    for (UInt32 i = 0; i < count; ++i) {
        VideoMode mode = {};
        if (getInputModeDescriptor(i, &mode) != noErr)
            return kNoBox;
        // The range checks must come first, since the driver's numbers index the tables that
        // follow. A mode that fails a check is skipped, whereas a descriptor that can't be read
        // ends the whole listing.
        if (mode.standard >= kNumberOfVideoStandards || mode.format >= kNumberOfVideoFormats
            || !g_listOfInputModesSupported[mode.standard][mode.format]
            || !matchesSubtype(g_imageDescriptorDynamicParametersTable[mode.standard]))
            continue;
        // The driver's index is stored because skipped modes shift the numbering: if modes 0 and 1
        // are skipped and 2 is kept, it becomes input 0 with driver index 2.
        m_inputs.push_back(InputMode{mode, i});
        if (mode.standard == kVideoStandard720p5994 && mode.format == kVideoFormatYUV8BitB)
            m_720p5994Index8Bit = i;
    }
    return noErr;
}

OSErr VlnCaptureDevice::getInputName(Str255 name, long input) const
{
    if (!validInput(input))
        return qtParamErr;
    const VideoMode& mode = m_inputs[static_cast<size_t>(input)].mode;
    VlnCopyPascalName(m_productName,
        std::string(g_videoStandardToStringLookup[mode.standard]) + g_videoFormatToStringLookup[mode.format], name);
    return noErr;
}

OSErr VlnCaptureDevice::getInputFrameRate(InputFrameRateEnum* rate, long input) const
{
    if (!validInput(input))
        return qtParamErr;
    *rate = g_frameRateTable[m_inputs[static_cast<size_t>(input)].mode.standard];
    return noErr;
}

OSErr VlnCaptureDevice::getInputDescriptor(InputDescriptor* descriptor, long input) const
{
    if (!validInput(input))
        return qtParamErr;
    const VideoMode& mode = m_inputs[static_cast<size_t>(input)].mode;
    // This points into the shared table rather than at a copy, so the caller must not free it.
    descriptor->parameters = &g_imageDescriptorDynamicParametersTable[mode.standard];
    descriptor->codecType = g_imageDescriptorCodecTypeTable[mode.format];
    return noErr;
}

OSErr VlnCaptureDevice::getMaxSrcRect(long input, Rect* rect) const
{
    if (!validInput(input))
        return qtParamErr;
    // A Rect is top, left, bottom, right, so height goes before width: 1920 x 1080 gives {0, 0,
    // 1080, 1920}.
    const ImageDescriptorParameters& row
        = g_imageDescriptorDynamicParametersTable[m_inputs[static_cast<size_t>(input)].mode.standard];
    *rect = Rect{0, 0, static_cast<int16_t>(row.height), static_cast<int16_t>(row.width)};
    return noErr;
}

OSErr VlnCaptureDevice::getInputVideoMode(VideoMode* mode, long input) const
{
    if (!validInput(input))
        return qtParamErr;
    *mode = m_inputs[static_cast<size_t>(input)].mode;
    return noErr;
}

// The board captures 720p 23.98 and 29.97 as 720p 59.94, and 720p 25 as 720p 50, in the input's own packing: the
// driver lists each standard's 8-bit mode at an even index followed by its 10-bit mode, and 720p 50 just before
// 720p 59.94.
OSErr VlnCaptureDevice::initCaptureDevice(long input)
{
    if (!validInput(input))
        return qtParamErr;
    const InputMode& chosen = m_inputs[static_cast<size_t>(input)];
    // index % 2 is 0 for 8-bit and 1 for 10-bit. If 8-bit 720p 59.94 were at 10, a 10-bit 720p
    // 23.98 at 7 would become 10 + 1 = 11, and a 10-bit 720p 25 at 5 would become 10 + 1 - 2 = 9,
    // the 10-bit 720p 50.
    UInt32 index = chosen.driverIndex;
    switch (chosen.mode.standard) {
    case kVideoStandard720p2398:
    case kVideoStandard720p2997: index = m_720p5994Index8Bit + index % 2; break;
    case kVideoStandard720p25: index = m_720p5994Index8Bit + index % 2 - 2; break;
    default: break;
    }
    // Stored before the driver is asked, so enableCapture tries this mode again even if
    // programming it fails now.
    m_currentMode = index;
    return setVideoMode(index);
}

// Switching on programs the mode again: another program may have changed it since.
OSErr VlnCaptureDevice::enableCapture(bool on)
{
    // While another program holds the video, this can keep the caller waiting for the full retry
    // time of setVideoMode.
    if (on)
        setVideoMode(m_currentMode);
    return scalarCall(kVideoInputSetCompressionOnOff, {on ? 1u : 0u});
}

// noErr means the driver answered, not that a frame is waiting: the caller has to look at queued.
// On an error, or an answer of another size, frame is left untouched.
OSErr VlnCaptureDevice::isFrameAvailable(CapturedFrame* frame)
{
    CompressDoneFrameInfo info = {};
    size_t size = sizeof(info);
    if (IOConnectCallStructMethod(m_connection, kVideoInputCompressDone, nullptr, 0, &info, &size) != KERN_SUCCESS
        || size != sizeof(info))
        return internalComponentErr;
    frame->queued = static_cast<UInt8>(info.framesReady);
    frame->address = reinterpret_cast<Ptr>(static_cast<uintptr_t>(info.frameAddress));
    frame->size = info.frameSize;
    frame->repeat = info.repeatCount;
    frame->drop = info.dropThisFrame != 0;
    frame->timecode = info.timecode;
    frame->stamp = info.frameTimeStamp;
    return noErr;
}

OSErr VlnCaptureDevice::releaseFrameBuffer(Ptr address)
{
    // The address goes back as the same integer that isFrameAvailable received from the driver.
    return scalarCall(kVideoInputReleaseCompressBuffer, {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address))});
}

OSErr VlnCaptureDevice::getProcAmp(UInt32 control, UInt16* value)
{
    // Starting at 0 gives value a defined result even when the driver writes nothing, since it is
    // stored before the error is returned. The other getters with one output do the same.
    uint64_t out = 0;
    OSErr error = scalarCall(kVideoInputGetProcAmp, {control}, &out);
    *value = static_cast<UInt16>(out);
    return error;
}

OSErr VlnCaptureDevice::setProcAmp(UInt32 control, UInt16 value)
{
    return scalarCall(kVideoInputSetProcAmp, {control, value});
}

OSErr VlnCaptureDevice::getDefaultProcAmp(UInt32 control, UInt16* value)
{
    uint64_t out = 0;
    OSErr error = scalarCall(kVideoInputGetDefaultProcAmp, {control}, &out);
    *value = static_cast<UInt16>(out);
    return error;
}

OSErr VlnCaptureDevice::getPullDownRemovalStartOffset(UInt8* offset)
{
    uint64_t out = 0;
    OSErr error = scalarCall(kVideoInputGetPulldownRemovalStartOffset, {}, &out);
    *offset = static_cast<UInt8>(out);
    return error;
}

OSErr VlnCaptureDevice::isVaricamFlagValid(bool* valid)
{
    uint64_t out = 0;
    OSErr error = scalarCall(kVideoInputIsVaricamFlagValid, {}, &out);
    *valid = out != 0;
    return error;
}

OSErr VlnCaptureDevice::getNumberOfInputModes(UInt16* count)
{
    uint64_t out = 0;
    OSErr error = scalarCall(kVideoInputGetNumberOfModes, {}, &out);
    *count = static_cast<UInt16>(out);
    return error;
}

// index is the driver's own numbering, not an input number. The index goes in as a scalar and the
// mode comes back as a structure, so this can't use scalarCall; a structure of another size is an
// error.
OSErr VlnCaptureDevice::getInputModeDescriptor(UInt32 index, VideoMode* mode)
{
    const uint64_t in = index;
    size_t size = sizeof(*mode);
    if (IOConnectCallMethod(m_connection, kVideoInputGetModeDescriptor, &in, 1, nullptr, 0, nullptr, nullptr, mode, &size)
            != KERN_SUCCESS
        || size != sizeof(*mode))
        return internalComponentErr;
    return noErr;
}

// Another program may hold the board's video for a moment: the mode is tried for about two seconds.
OSErr VlnCaptureDevice::setVideoMode(UInt32 index)
{
    for (int attempt = 0; attempt < kModeAttempts; ++attempt) {
        if (scalarCall(kVideoInputSetVideoMode, {index}) == noErr)
            return noErr;
        // The pause follows each failed attempt, the last one included, so a mode that stays
        // refused costs 4 x 0.5 s before the error. A success returns without pausing.
        mach_wait_until(mach_absolute_time() + kModeRetryPause);
    }
    return internalComponentErr;
}

// A call with scalars in and at most one out; a missing output counts as a failure.
OSErr VlnCaptureDevice::scalarCall(uint32_t selector, std::vector<uint64_t> in, uint64_t* out)
{
    // The count goes in as the room for outputs and comes back as the number written, which is how
    // a missing output is noticed. Driver errors of every kind become internalComponentErr, so
    // callers can't tell a busy board from a refused value.
    uint32_t outputs = out ? 1 : 0;
    if (IOConnectCallScalarMethod(m_connection, selector, in.data(), static_cast<uint32_t>(in.size()), out,
            out ? &outputs : nullptr)
            != KERN_SUCCESS
        || (out && outputs != 1))
        return internalComponentErr;
    return noErr;
}
