// The capture engine's description of the input, its settings and the compression calls around the frames.
#include "VlnCaptureEngin.h"

#include "VlnBlackBuffer.h"

#include <cstring>

using namespace com_velnor_kdt_DriverHelpers;

namespace {

constexpr OSType kVendor = 'dts ';
// 16.16 fixed point: the high word 0x48 is 72, the fraction is zero.
constexpr Fixed kSeventyTwoDpi = 0x00480000;
constexpr OSType kEncodedWidth = 'encw';
constexpr OSType kEncodedHeight = 'ench';
constexpr SInt32 kDvNtscLines = 480;

// The property's size is taken from T, so the caller must pass exactly the type the property is
// defined with: a plain long in place of an SInt32 could send eight bytes instead of four.
template <typename T>
OSStatus setDescriptionProperty(ImageDescriptionHandle description, QTPropertyID id, const T& value)
{
    return ICMImageDescriptionSetProperty(description, kQTPropertyClass_ImageDescription, id, sizeof(value), &value);
}

}  // namespace

VlnCaptureEngin::VlnCaptureEngin()
{
    // The cleared handle leaves cType at 0 until an input has been described, and
    // getImageDescription relies on that to refuse an early call.
    m_imageDescription = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
    if (!m_imageDescription)
        throw static_cast<long>(MemError() ? MemError() : OSErr(memFullErr));
}

// The engine owns the preview, its copy of the mask and the description handle. The device is only
// borrowed from init, so it is left alone here.
VlnCaptureEngin::~VlnCaptureEngin()
{
    destroyPreview();
    if (m_mask)
        DisposeRgn(m_mask);
    DisposeHandle(reinterpret_cast<Handle>(m_imageDescription));
}

// Describes input 0 and reads its rate, no more: the digitizer rectangle, the depth, the frame
// duration and the board's mode are set in setInput. A device without inputs is accepted and
// leaves the description empty.
OSErr VlnCaptureEngin::init(ComponentInstance, VlnCaptureDevice* device)
{
    if (!device)
        return qtParamErr;
    m_device = device;
    if (device->numberOfInputModes() == 0)
        return noErr;
    m_input = 0;
    if (initializeImageDescriptor(0) != noErr)
        return qtParamErr;
    return device->getInputFrameRate(&m_frameRate, 0);
}

OSErr VlnCaptureEngin::initializeImageDescriptor(short input)
{
    InputDescriptor descriptor = {};
    if (OSErr error = m_device->getInputDescriptor(&descriptor, input))
        return error;
    const ImageDescriptorParameters& row = *descriptor.parameters;
    // Cuts the handle back to the bare structure, which discards the extensions added for the
    // previous input. The block may move, so it is dereferenced only afterwards.
    SetHandleSize(reinterpret_cast<Handle>(m_imageDescription), sizeof(ImageDescription));
    if (OSErr error = MemError())
        return error;
    // This reference points into a relocatable block. The property calls further down can resize
    // the handle, so its last use must stay ahead of them.
    ImageDescription& d = **m_imageDescription;
    memset(&d, 0, sizeof(d));
    d.idSize = sizeof(ImageDescription);
    d.cType = descriptor.codecType;
    d.version = 2;
    d.vendor = static_cast<int32_t>(kVendor);
    d.spatialQuality = row.spatialQuality;
    d.width = static_cast<int16_t>(row.width);
    d.height = static_cast<int16_t>(row.height);
    d.hRes = kSeventyTwoDpi;
    d.vRes = kSeventyTwoDpi;
    d.frameCount = 1;
    Str255 name;
    m_device->getInputName(name, input);
    // The name field is a Pascal string of 32 bytes, a length and up to 31 characters: a
    // 40-character input name is cut to its first 31.
    d.name[0] = std::min<unsigned char>(name[0], 31);
    memcpy(d.name + 1, name + 1, d.name[0]);
    d.depth = static_cast<int16_t>(row.depth);
    d.clutID = -1;

    const FieldInfoImageDescriptionExtension2 fields = {row.fieldCount, row.fieldOrdering};
    // Numerator and denominator pairs: width, height, then the horizontal and vertical offsets.
    // Offsets of 0/1 keep the aperture centred in the frame.
    const CleanApertureImageDescriptionExtension aperture = {row.cleanApertureWidth, 1, row.cleanApertureHeight, 1, 0, 1, 0, 1};
    const PixelAspectRatioImageDescriptionExtension aspect = {row.horizontalSpacing, row.verticalSpacing};
    const NCLCColorInfoImageDescriptionExtension colour
        = {'nclc', row.colorPrimaries, row.transferFunction, row.matrix};
    // The extensions go in one after another; the first failure skips the rest and is the error
    // returned.
    OSStatus error = setDescriptionProperty(m_imageDescription, kICMImageDescriptionPropertyID_FieldInfo, fields);
    if (!error)
        error = setDescriptionProperty(m_imageDescription, kICMImageDescriptionPropertyID_CleanAperture, aperture);
    if (!error)
        error = setDescriptionProperty(m_imageDescription, kICMImageDescriptionPropertyID_PixelAspectRatio, aspect);
    if (!error)
        error = setDescriptionProperty(m_imageDescription, kICMImageDescriptionPropertyID_NCLCColorInfo, colour);
    return static_cast<OSErr>(error);
}

OSErr VlnCaptureEngin::setInput(short input)
{
    // The cast turns a negative input into a large number, -1 into 65535, so one comparison
    // refuses both ends of the range.
    if (static_cast<unsigned short>(input) >= m_device->numberOfInputModes())
        return qtParamErr;
    m_input = input;
    if (initializeImageDescriptor(input) != noErr)
        return qtParamErr;
    // A Rect is ordered top, left, bottom, right, hence height before width: a 1920 by 1080 input
    // gives {0, 0, 1080, 1920}.
    m_digitizerRect = Rect{0, 0, (**m_imageDescription).height, (**m_imageDescription).width};
    // The rate must be known before the pulldown test and setFrameRate below, since it is the
    // index into the rate and time scale tables.
    m_device->getInputFrameRate(&m_frameRate, input);
    decideInputDepth();
    // At these rates the board delivers more frames than the input's own rate, and compressDone
    // drops the surplus by cadence. 720p at 59.94 or 50 passes unthinned.
    m_pulldownRemovalActive = (**m_imageDescription).height == 720
        && (m_frameRate == kInputFrameRate2398 || m_frameRate == kInputFrameRate25 || m_frameRate == kInputFrameRate2997);
    // The input's own rate until the caller asks for another: frames then last 100 units of its time scale.
    setFrameRate(0);
    return m_device->initCaptureDevice(input);
}

OSErr VlnCaptureEngin::getInputFormat(short input, short* format) const
{
    if (input < 0 || input >= m_device->numberOfInputModes())
        return qtParamErr;
    if (!format)
        return paramErr;
    *format = yuvComponentIn;
    return noErr;
}

OSErr VlnCaptureEngin::getImageDescription(ImageDescriptionHandle description) const
{
    // A zero cType means that no input has been described yet.
    if (!(**m_imageDescription).cType)
        return badCallOrderErr;
    if (!description)
        return paramErr;
    // Copies the whole handle, extensions included, into the caller's handle, which is resized to
    // fit. Both are dereferenced after the resize because it can move the block.
    const Size size = GetHandleSize(reinterpret_cast<Handle>(m_imageDescription));
    SetHandleSize(reinterpret_cast<Handle>(description), size);
    if (OSErr error = MemError())
        return error;
    memcpy(*description, *m_imageDescription, static_cast<size_t>(size));
    return noErr;
}

// The rectangle must hold the whole frame: the digitizer never crops.
OSErr VlnCaptureEngin::setDigitizerRect(const Rect* rect)
{
    Rect inside = {};
    // The intersection equals the frame only if the rectangle covers it. For a 1920 by 1080 frame,
    // {0, 0, 1080, 1920} or anything around it passes, {0, 0, 540, 960} does not.
    if (!rect || EmptyRect(rect) || !SectRect(rect, &m_digitizerRect, &inside) || !EqualRect(&inside, &m_digitizerRect))
        return qtParamErr;
    m_digitizerRect = inside;
    return noErr;
}

// Except in preview, compressDone hands out nothing until a time base is set and running.
OSErr VlnCaptureEngin::setTimeBase(TimeBase timeBase)
{
    if (!timeBase)
        return qtParamErr;
    m_timeBase = timeBase;
    return noErr;
}

// Zero selects the input's native rate; a faster rate than that is refused. The previous settings
// stay in place on refusal.
OSErr VlnCaptureEngin::setFrameRate(Fixed rate)
{
    const Fixed native = g_framesPerSecondTable[m_frameRate];
    if (rate < 0 || rate > native)
        return qtParamErr;
    if (rate == 0)
        rate = native;
    m_requestedRate = rate;
    // The integer part of the fixed-point rate is enough to pick the drop-frame kind: 59.94 gives
    // 59, while 60 falls to the default.
    switch (rate >> 16) {
    case 59: m_dropFrameKind = kDropFrame5994; break;
    case 29: m_dropFrameKind = kDropFrame2997; break;
    case 23: m_dropFrameKind = kDropFrame2398; break;
    default: m_dropFrameKind = kNoDropFrame; break;
    }
    // FixDiv of a plain integer by a Fixed yields a plain integer. With a time scale of 2500, a
    // rate of 25 gives 100 units a frame and 12.5 gives 200.
    m_frameDuration = FixDiv(g_videoTimeScaleTable[m_frameRate], rate);
    return noErr;
}

// The frame rate reported is the input's own, whereas the byte rate uses the requested one,
// rounded: 720 by 486 at 29.97 counts as 30 * 720 * 486 * 2 = 20,995,200 bytes.
OSErr VlnCaptureEngin::getDataRate(long* msPerFrame, Fixed* framesPerSecond, long* bytesPerSecond) const
{
    if (!msPerFrame || !framesPerSecond || !bytesPerSecond)
        return paramErr;
    *msPerFrame = 0;
    *framesPerSecond = g_framesPerSecondTable[m_frameRate];
    *bytesPerSecond = long(FixRound(m_requestedRate)) * VlnRectWidth(m_digitizerRect) * VlnRectHeight(m_digitizerRect) * 2;
    return noErr;
}

OSErr VlnCaptureEngin::getPreferredTimeScale(TimeScale* scale) const
{
    if (scale)
        *scale = g_videoTimeScaleTable[m_frameRate];
    return noErr;
}

OSErr VlnCaptureEngin::getCompressionTime(
    OSType type, CodecQ* spatialQuality, CodecQ* temporalQuality, unsigned long* time) const
{
    if (type != (**m_imageDescription).cType)
        return noCodecErr;
    if (!spatialQuality || !temporalQuality)
        return paramErr;
    *spatialQuality = (**m_imageDescription).spatialQuality;
    *temporalQuality = (**m_imageDescription).temporalQuality;
    if (time)
        *time = 0;
    return noErr;
}

// Returns what compressDone last stored, so the time and the timecode belong to the same frame
// only between two of its calls.
OSErr VlnCaptureEngin::getTimeCode(TimeRecord* atTime, TimeCodeDef* format, TimeCodeTime* time) const
{
    if (!m_compressionOn)
        return badCallOrderErr;
    if (!atTime || !format || !time)
        return paramErr;
    *atTime = m_timecodeTime;
    *format = m_timecodeDefinition;
    *time = m_lastTimecode;
    return noErr;
}

OSErr VlnCaptureEngin::setCompressionOnOff(bool on)
{
    // A repeated request must not restart the cadence in the middle of a capture.
    if (on == m_compressionOn)
        return noErr;
    m_compressionOn = on;
    const OSErr enabled = m_device->enableCapture(on);
    if (!m_pulldownRemovalActive)
        return enabled;
    OSErr queried = m_device->isVaricamFlagValid(&m_varicamFlagValid);
    // At 23.98 the driver tells where in the cadence the capture begins. The other rates use the
    // half-rate table, which starts at 0.
    if (m_frameRate == kInputFrameRate2398) {
        UInt8 offset = 0;
        queried = m_device->getPullDownRemovalStartOffset(&offset);
        m_cadence = g_720p2398DropFrame;
        // dropByCadence indexes the table with this position unchecked, so a failed query or an
        // offset past the end becomes 0.
        m_cadencePosition = queried == noErr && offset < kCadenceLength ? offset : 0;
    } else {
        m_cadence = g_720pHalfFrameRate;
        m_cadencePosition = 0;
    }
    // Lets dropByCadence keep the first frame whatever the table says, unless the driver itself
    // marked it to be dropped.
    m_firstFrameAfterCaptureOn = on;
    return enabled ? enabled : queried;
}

void VlnCaptureEngin::decideInputDepth()
{
    VideoMode mode = {};
    m_device->getInputVideoMode(&mode, m_input);
    m_input10Bit = mode.format == kVideoFormatYUV10BitA || mode.format == kVideoFormatYUV10BitB;
}

long VlnCaptureEngin::frameDataSize() const
{
    const long height = VlnRectHeight(m_digitizerRect);
    if (!m_input10Bit)
        return long(VlnRectWidth(m_digitizerRect)) * height * 2;
    // A 'v210' line is padded to a whole number of 48-pixel groups: 1280 pixels take the room of 1296.
    const long width = height == 720 ? 1296 : VlnRectWidth(m_digitizerRect);
    // 'v210' packs 48 pixels into 128 bytes, or 8/3 bytes a pixel. Multiplying first keeps the
    // division exact: 1296 * 720 * 8 / 3 = 2,488,320.
    return width * height * 8 / 3;
}

// Only the two uncompressed types are accepted. A DV type is refused too, but it leaves its crop
// or shift flag set, and the flag then shapes the frames once an uncompressed type is chosen.
OSErr VlnCaptureEngin::setCompression(OSType compressType, const Rect* bounds)
{
    if (!m_compressionOn)
        return badCallOrderErr;
    switch (compressType) {
    case '2vuy':
    case 'v210': {
        if (!bounds)
            return paramErr;
        decideInputDepth();
        // compressDone hands out this buffer in place of a lost frame, so it is filled at the
        // input's depth before frames flow.
        VlnFillBlackBuffer(m_input10Bit);
        const SInt32 width = VlnRectWidth(m_digitizerRect);
        const SInt32 height = m_dvNtscCrop ? kDvNtscLines : VlnRectHeight(m_digitizerRect);
        setDescriptionProperty(m_imageDescription, kEncodedWidth, width);
        setDescriptionProperty(m_imageDescription, kEncodedHeight, height);
        // previewSize derives the size of the play-through picture from these bounds.
        m_compressionBounds = *bounds;
        (**m_imageDescription).dataSize = static_cast<int32_t>(frameDataSize());
        return noErr;
    }
    case 'dv5n':
    case 'dvc ':
        m_dvNtscCrop = true;
        m_dvPalShift = false;
        return noCodecErr;
    default:
        m_dvNtscCrop = false;
        m_dvPalShift = compressType == 'dv5p' || compressType == 'dvcp' || compressType == 'dvpp';
        return noCodecErr;
    }
}

OSErr VlnCaptureEngin::captureStateChanging(UInt32 flags)
{
    m_captureFlags = flags;
    // A new start makes the next frame open a new time line, with no earlier stamp to be compared
    // with.
    if (flags & vdFlagCaptureStarting) {
        m_timingStarted = false;
        m_lastStampValid = false;
        m_signalLost = false;
    }
    // The DV flags chosen during setup must last through the recording. They are cleared by the
    // first state change after it whose flags are not exactly these two; changes before any
    // recording leave them alone.
    if (flags == (vdFlagCaptureStarting | vdFlagCaptureIsForRecord)) {
        m_recordingSeen = true;
    } else if (m_recordingSeen) {
        m_dvNtscCrop = false;
        m_dvPalShift = false;
        m_recordingSeen = false;
    }
    return noErr;
}

// Starts no transfer, as frames are collected in compressDone. It is the point where a pending
// preview setup is carried out, for recording with play-through on.
OSErr VlnCaptureEngin::compressOneFrameAsync()
{
    if (!m_compressionOn)
        return badCallOrderErr;
    if (isForRecord() && m_glSetupNeeded && m_playThruOn)
        buildPreview();
    return noErr;
}

OSErr VlnCaptureEngin::releaseCompressBuffer(Ptr data)
{
    if (!m_compressionOn)
        return badCallOrderErr;
    // Frames the engine made itself never came from the ring.
    if (VlnIsEngineBuffer(data))
        return noErr;
    // Undoes the shift shapeForDv made for DV NTSC, so that the driver gets the slot's own
    // address: four 8-bit lines of 1440 bytes are 5,760.
    return m_device->releaseFrameBuffer(data - m_framePointerOffset);
}
