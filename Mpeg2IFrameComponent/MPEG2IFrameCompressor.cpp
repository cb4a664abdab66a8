// The MPEG-2 intra compressor component: settings, session preparation, the frame queue and the encoding of one
// source frame into one emitted intra frame.
#include "MPEG2IFrameCompressor.h"

#include "CodecInfoResource.h"
#include "CompressorSettings.h"
#include "CompressorSettingsItems.h"

#include <cstring>
#include <initializer_list>
#include <utility>

using namespace com_velnor_kdt_SDK;
using namespace Mpeg2IFrameComponent;

namespace {

// Turns queued '2vuy' source frames into MPEG-2 intra frames for a compression session, and keeps
// the settings that steer the codec. Settings arrive from a host's handle or a dialog and gather
// in one record. Preparation then derives that record's compression type, frame rate code and bit
// rate from the image and session, and gives it to the codec. Preparation must come before the
// first frame, because it sets the session, the picture size and the surface descriptions that
// encoding uses. Source frames wait in a first-in, first-out queue, and the codec writes straight
// into the encoded frame's own memory before it is emitted.
constexpr int32_t kCompressorFlag = 0x80;
constexpr SInt16 kDitlResource = 129;
constexpr SInt16 kDialogResource = 135;
constexpr DialogItemIndex kOK = 9, kCancel = 10;
constexpr int kPixelBufferRowAlignment = 128;
constexpr int kExtendedPixelsMultiple = 128;
// This is 2.2 in 16.16 fixed point: 2 + 0x3333 / 65536 is about 2.2. It matches the gamma given as
// a double in the pixel buffer attributes.
constexpr Fixed kGamma22 = 0x00023333;
constexpr uint32_t kSurfaceSize = sizeof(SKvUserBufferSurfaceDescription);  // 88: the buffer is pointer-sized
constexpr uint32_t kColorimetrySd = 1, kColorimetryHd = 2;

#pragma pack(push, 2)
// The record is handed over as raw bytes with its size, so its layout matters. Two-byte packing
// keeps it at 4 + 3 * 2 = 10 bytes; natural alignment to the 32-bit field would pad it to 12.
struct NclcColorInfo {
    uint32_t colorParamType;
    uint16_t primaries, transferFunction, matrix;
};
#pragma pack(pop)
static_assert(sizeof(NclcColorInfo) == 10);

bool isValid(Handle handle) { return handle && IsHandleValid(handle); }

// CFNumberCreate copies the value, so callers may pass the address of a local. The dictionary
// retains the number, which is why this function drops its own reference afterwards.
void setNumber(CFMutableDictionaryRef dictionary, CFStringRef key, CFNumberType type, const void* value)
{
    CFNumberRef number = CFNumberCreate(nullptr, type, value);
    CFDictionarySetValue(dictionary, key, number);
    CFRelease(number);
}

// Gives the pixels missing up to the next multiple of 128. The outer remainder turns a full 128
// into 0 for sizes already aligned: 720 gives 128 - 80 = 48, while 1920 gives 128 - 0 = 128 and
// then 0.
int32_t extensionTo128(int32_t size)
{
    return (kExtendedPixelsMultiple - size % kExtendedPixelsMultiple) % kExtendedPixelsMultiple;
}

// The pixel buffers the compressor wants: '2vuy' rows aligned to 128 bytes, extended to multiples of 128 pixels.
CFDictionaryRef pixelBufferAttributes(int32_t width, int32_t height)
{
    // The dictionary is returned with the creation reference, so whoever receives it must release
    // it. The CFType callbacks make it retain its values.
    CFMutableDictionaryRef attributes
        = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    if (!attributes)
        return nullptr;
    int32_t format = kCVPixelFormatType_422YpCbCr8;
    CFNumberRef formatNumber = CFNumberCreate(nullptr, kCFNumberSInt32Type, &format);
    const void* formats[] = {formatNumber};
    CFArrayRef formatList = CFArrayCreate(nullptr, formats, 1, &kCFTypeArrayCallBacks);
    CFDictionarySetValue(attributes, kCVPixelBufferPixelFormatTypeKey, formatList);
    CFRelease(formatList);
    CFRelease(formatNumber);
    setNumber(attributes, kCVPixelBufferWidthKey, kCFNumberSInt32Type, &width);
    setNumber(attributes, kCVPixelBufferHeightKey, kCFNumberSInt32Type, &height);
    // The extension keys are left out when both sizes are already multiples of 128. If one side
    // needs padding both keys are written, so 1920 x 1080 gives right 0 and bottom 72.
    if (extensionTo128(width) || extensionTo128(height)) {
        int32_t right = extensionTo128(width), bottom = extensionTo128(height);
        setNumber(attributes, kCVPixelBufferExtendedPixelsRightKey, kCFNumberSInt32Type, &right);
        setNumber(attributes, kCVPixelBufferExtendedPixelsBottomKey, kCFNumberSInt32Type, &bottom);
    }
    int32_t alignment = kPixelBufferRowAlignment;
    setNumber(attributes, kCVPixelBufferBytesPerRowAlignmentKey, kCFNumberSInt32Type, &alignment);
    double gamma = 2.2;
    setNumber(attributes, kCVImageBufferGammaLevelKey, kCFNumberFloat64Type, &gamma);
    // The matrix changes at the same width limit as the compression type and colorimetry in
    // describeSurfaces, so the pixels requested agree with what the codec is told.
    CFDictionarySetValue(attributes, kCVImageBufferYCbCrMatrixKey,
        width > kWidestSd ? kCVImageBufferYCbCrMatrix_ITU_R_709_2 : kCVImageBufferYCbCrMatrix_ITU_R_601_4);
    return attributes;
}

}  // namespace

// A constructor cannot return an error, so a missing codec or surface simply leaves its pointer
// null for isReady to report.
CVlnMPEG2IFrameCompressor::CVlnMPEG2IFrameCompressor(ComponentInstance self)
    : m_codec(createCompressionCodec()), m_self(self), m_target(self), m_settings(constructionSettings())
{
    if (m_codec) {
        m_codec->createSurface(&m_sourceSurface, kKvScanModeQuickTime);
        m_codec->createSurface(&m_destinationSurface, kKvScanModeQuickTime);
    }
}

// Frames still queued hold a reference taken in encodeFrame, and it is given back here without
// encoding them. The surfaces came from the codec, so they are released before it.
CVlnMPEG2IFrameCompressor::~CVlnMPEG2IFrameCompressor()
{
    for (ICMCompressorSourceFrameRef frame : m_queue)
        ICMCompressorSourceFrameRelease(frame);
    ICMCompressionSessionOptionsRelease(m_sessionOptions);
    for (IKvSurface* surface : {m_sourceSurface, m_destinationSurface})
        if (surface)
            surface->Release();
    if (m_codec)
        m_codec->release();
}

ComponentResult CVlnMPEG2IFrameCompressor::getCodecInfo(CodecInfo* info)
{
    return copyCodecInfo(component(), info, kCompressorFlag);
}

bool CVlnMPEG2IFrameCompressor::loadSettings(Handle settings)
{
    SKvMpeg2CompressionOptions record;
    if (!isValid(settings) || GetHandleSize(settings) != long(sizeof record))
        return false;
    // The record is copied to a local first, so one that fails the check leaves m_settings
    // untouched.
    memcpy(&record, *settings, sizeof record);
    if (!acceptable(record))
        return false;
    m_settings = record;
    return true;
}

// A null or invalid handle counts as nothing to fill and gives noErr. Otherwise the handle is
// resized to the exact record size, which is the size loadSettings insists on when the record
// comes back.
ComponentResult CVlnMPEG2IFrameCompressor::getSettings(Handle settings)
{
    if (!isValid(settings))
        return noErr;
    SetHandleSize(settings, sizeof m_settings);
    if (OSErr error = MemError())
        return error;
    // The handle is dereferenced after the resize because SetHandleSize may move its block; a
    // pointer taken earlier could be stale.
    memcpy(*settings, &m_settings, sizeof m_settings);
    return noErr;
}

// A record that is refused still gives noErr, and the settings in force stay in use.
ComponentResult CVlnMPEG2IFrameCompressor::setSettings(Handle settings)
{
    loadSettings(settings);
    return noErr;
}

// The new handle passes to the caller, who must dispose of it. The text is stored as a C string,
// with its terminating zero.
ComponentResult CVlnMPEG2IFrameCompressor::getSettingsAsText(Handle* text)
{
    if (!text)
        return paramErr;
    *text = NewHandleClear(255);
    if (!*text)
        return MemError();
    std::string line = settingsText(m_settings);
    memcpy(**text, line.c_str(), line.size() + 1);
    return noErr;
}

// Starts from the host's record when it is acceptable, runs the dialog, and writes the result back
// into the same handle. Cancel changes nothing in m_settings, so the handle then receives the
// settings as they stood when the dialog opened.
ComponentResult CVlnMPEG2IFrameCompressor::requestSettings(Handle settings, Rect*, ModalFilterUPP filterProc)
{
    loadSettings(settings);
    // The dialog is a resource of the component's own file, so that file must stay open until the
    // dialog is disposed of. The exits below close it again.
    ResFileRefNum resources = OpenComponentResFile(component());
    if (resources < 0)
        return ResError() ? ResError() : OSErr(resNotFound);
    DialogRef dialog = GetNewDialog(kDialogResource, nullptr, nullptr);
    if (!dialog) {
        CloseComponentResFile(resources);
        return resNotFound;
    }
    SetDialogDefaultItem(dialog, kOK);
    SetDialogCancelItem(dialog, kCancel);
    CompressorSettingsItems items(dialog, 0);
    items.show(m_settings);
    ShowWindow(GetDialogWindow(dialog));
    DialogItemIndex hit = 0;
    while (hit != kOK && hit != kCancel) {
        // Clicks on the settings' items change just the dialog's controls. They reach m_settings
        // in one read when OK is hit, which is what makes Cancel work without an undo copy.
        ModalDialog(filterProc, &hit);
        if (hit == kOK)
            items.read(m_settings);
        else if (hit <= 0)
            hit = kCancel;  // the dialog went away
        else
            items.hit(hit);
    }
    DisposeDialog(dialog);
    CloseComponentResFile(resources);
    return getSettings(settings);
}

// Answers just a requested width of -1 and refuses other widths as an unsupported selector. The
// height is not looked at.
ComponentResult CVlnMPEG2IFrameCompressor::getDITLForSize(Handle* ditl, Point* requestedSize)
{
    if (!ditl || !requestedSize)
        return paramErr;
    if (requestedSize->h != -1)
        return badComponentSelector;
    return GetComponentResource(component(), 'DITL', kDitlResource, ditl);
}

// Embedded in a host's dialog, the same items follow the host's own, so item 2 with an offset of
// 10 is dialog item 12.
ComponentResult CVlnMPEG2IFrameCompressor::ditlInstall(DialogRef dialog, short itemOffset)
{
    CompressorSettingsItems(dialog, itemOffset).show(m_settings);
    return noErr;
}

ComponentResult CVlnMPEG2IFrameCompressor::ditlItem(DialogRef dialog, short itemOffset, short itemNum)
{
    CompressorSettingsItems(dialog, itemOffset).hit(itemNum);
    return noErr;
}

// The embedded items have no OK button here, so their state is read into m_settings when they are
// removed. This must happen while the dialog's controls still exist.
ComponentResult CVlnMPEG2IFrameCompressor::ditlRemove(DialogRef dialog, short itemOffset)
{
    CompressorSettingsItems(dialog, itemOffset).read(m_settings);
    return noErr;
}

// Labels the image description with gamma and, above the SD width, with colour information, then
// takes the picture size from it. The size is stored after the properties succeed, and
// describeSurfaces depends on it.
OSStatus CVlnMPEG2IFrameCompressor::describeImage(ImageDescriptionHandle imageDescription)
{
    if (OSStatus error = ICMImageDescriptionSetProperty(imageDescription, kQTPropertyClass_ImageDescription,
            kICMImageDescriptionPropertyID_GammaLevel, sizeof kGamma22, &kGamma22))
        return error;
    int width = (**imageDescription).width;
    if (width > kWidestSd) {
        // Typed 'nclc', so that readers of the 'colr' extension take it for what it is.
        NclcColorInfo nclc{'nclc', 6, 1, 1};
        if (OSStatus error = ICMImageDescriptionSetProperty(imageDescription, kQTPropertyClass_ImageDescription,
                kICMImageDescriptionPropertyID_NCLCColorInfo, sizeof nclc, &nclc))
            return error;
    }
    m_width = width;
    m_height = (**imageDescription).height;
    if (width <= kWidestSd)
        (**imageDescription).cType = 'QNES';
    return noErr;
}

// Needs m_width and m_height from describeImage, and picks the compression type that setBitRate
// then clamps against. Buffers and the final pitches are not known yet; compress fills them in for
// each frame.
void CVlnMPEG2IFrameCompressor::describeSurfaces()
{
    bool sd = m_width <= kWidestSd;
    m_settings.compressionType = sd ? kSdCompressionType : kHdCompressionType;
    SKvUserBufferSurfaceDescription& source = m_sourceDescription;
    source = SKvUserBufferSurfaceDescription{};
    source.size = kSurfaceSize;
    source.width = static_cast<uint32_t>(m_width);
    source.height = static_cast<uint32_t>(m_height);
    source.memoryLocation = kKvMemoryLocationHost;
    // '2vuy' takes two bytes per pixel, so a 720 x 486 picture has a pitch of 1440 and a buffer of
    // 699840 bytes. Real pixel buffers may have longer rows, so compress replaces both values.
    source.pitch = source.width * 2;
    source.bitDepth = 8;
    source.bufferSize = source.pitch * source.height;
    source.surfaceFormat = kKvFormat2vuy;
    source.surfaceKind = kKvSurfaceKindDefault;
    source.polarity = kKvPolarityProgressiveFrame;
    source.faceCount = kKvFaceCountDefault;
    source.colorimetry = sd ? kColorimetrySd : kColorimetryHd;
    m_destinationDescription = source;
    SKvUserBufferSurfaceDescription& destination = m_destinationDescription;
    // A 486-line source is coded as 480 lines, while other heights are coded as they are. The
    // decompressor makes the reverse change.
    destination.height = source.height == 486 ? 480 : source.height;
    destination.pitch = 0;
    destination.bufferSize = kMaxCompressionSize;
    destination.surfaceFormat = m_settings.compressionType;
}

// The session's average data rate in bits, clamped to the compression type's range. An error reading it is
// returned; the result of writing the clamped rate back goes to `written`.
OSStatus CVlnMPEG2IFrameCompressor::setBitRate(ICMCompressionSessionOptionsRef options, OSStatus& written)
{
    int32_t bytesPerSecond = 0;
    if (OSStatus error = ICMCompressionSessionOptionsGetProperty(options, kQTPropertyClass_ICMCompressionSessionOptions,
            kICMCompressionSessionOptionsPropertyID_AverageDataRate, sizeof bytesPerSecond, &bytesPerSecond, nullptr))
        return error;
    // The rate is widened to 64 bits before the multiplication: 300,000,000 bytes per second is
    // 2,400,000,000 bits, too large for a signed 32-bit value.
    m_settings.bitRate = clampedBitRate(m_settings.compressionType, int64_t(bytesPerSecond) * 8);
    int32_t clamped = static_cast<int32_t>(m_settings.bitRate / 8);
    // The session is told the rate in whole bytes per second, and just when clamping changed it.
    written = clamped == bytesPerSecond
        ? OSStatus(noErr)
        : ICMCompressionSessionOptionsSetProperty(options, kQTPropertyClass_ICMCompressionSessionOptions,
              kICMCompressionSessionOptionsPropertyID_AverageDataRate, sizeof clamped, &clamped);
    return noErr;
}

// The steps build on one another: describeImage sets the size, describeSurfaces picks the
// compression type from it, and setBitRate clamps to that type. The codec gets the settings last,
// once these derived fields are in place.
ComponentResult CVlnMPEG2IFrameCompressor::prepareToCompressFrames(ICMCompressorSessionRef session,
    ICMCompressionSessionOptionsRef options, ImageDescriptionHandle imageDescription,
    CFDictionaryRef* compressorPixelBufferAttributesOut)
{
    m_session = session;
    ICMCompressionSessionOptionsRelease(m_sessionOptions);
    m_sessionOptions = ICMCompressionSessionOptionsRetain(options);
    Fixed frameRate = 0;
    if (OSStatus error = ICMCompressionSessionOptionsGetProperty(options, kQTPropertyClass_ICMCompressionSessionOptions,
            kICMCompressionSessionOptionsPropertyID_ExpectedFrameRate, sizeof frameRate, &frameRate, nullptr))
        return error;
    m_settings.frameRateCode = frameRateCodeFor(frameRate);
    if (!imageDescription || !IsHandleValid(reinterpret_cast<Handle>(imageDescription)))
        return paramErr;
    if (OSStatus error = describeImage(imageDescription))
        return error;
    if (compressorPixelBufferAttributesOut) {
        *compressorPixelBufferAttributesOut = pixelBufferAttributes(m_width, m_height);
        if (!*compressorPixelBufferAttributesOut)
            return memFullErr;
    }
    describeSurfaces();
    OSStatus written = noErr;
    if (OSStatus error = setBitRate(options, written))
        return error;
    if (m_codec->setCompressionOption(&m_settings) != KV_NOERROR)
        return codecErr;
    // A failure to write the clamped rate back is reported here at the end, after the codec has
    // accepted the settings.
    return written;
}

// Calls one to nine just queue their frame. The tenth fills the queue and encodes the first,
// leaving nine waiting, so output runs nine frames behind input until completeFrame drains it.
ComponentResult CVlnMPEG2IFrameCompressor::encodeFrame(ICMCompressorSourceFrameRef sourceFrame)
{
    if (m_queue.size() >= kQueueLength)
        return paramErr;
    // The queue needs its own reference because the frame is used after this call returns.
    // encodeOldest or the destructor releases it.
    m_queue.push_back(ICMCompressorSourceFrameRetain(sourceFrame));
    return m_queue.size() < kQueueLength ? OSStatus(noErr) : encodeOldest();
}

// Frames leave in arrival order, so completing one also encodes those ahead of it: asking for the
// third of five encodes three and leaves two. A frame that is not queued gives noErr at once.
ComponentResult CVlnMPEG2IFrameCompressor::completeFrame(ICMCompressorSourceFrameRef sourceFrame)
{
    auto queued = [this, sourceFrame] {
        for (ICMCompressorSourceFrameRef frame : m_queue)
            if (frame == sourceFrame)
                return true;
        return false;
    };
    while (queued())
        if (OSStatus error = encodeOldest())
            return error;
    return noErr;
}

// The frame is removed and released after encoding succeeds. On an error it keeps its place and
// its reference.
OSStatus CVlnMPEG2IFrameCompressor::encodeOldest()
{
    if (m_queue.empty())
        return paramErr;
    ICMCompressorSourceFrameRef oldest = m_queue.front();
    if (OSStatus error = encode(oldest))
        return error;
    m_queue.pop_front();
    ICMCompressorSourceFrameRelease(oldest);
    return noErr;
}

OSStatus CVlnMPEG2IFrameCompressor::encode(ICMCompressorSourceFrameRef sourceFrame)
{
    ICMMutableEncodedFrameRef encoded = nullptr;
    if (OSStatus error = ICMEncodedFrameCreateMutable(m_session, sourceFrame, kMaxCompressionSize, &encoded))
        return error;
    // Each later step runs just when those before it succeeded, so a frame that failed to code is
    // not emitted. The release below is reached either way.
    OSStatus error = compress(ICMCompressorSourceFrameGetPixelBuffer(sourceFrame), encoded);
    if (!error)
        error = ICMEncodedFrameSetMediaSampleFlags(encoded, mediaSampleDoesNotDependOnOthers);
    if (!error)
        error = ICMEncodedFrameSetFrameType(encoded, kICMFrameType_I);
    if (!error)
        error = ICMCompressorSessionEmitEncodedFrame(m_session, encoded, 1, &sourceFrame);
    ICMEncodedFrameRelease(encoded);
    return error;
}

// Codes the pixels into the encoded frame and sets its data size.
OSStatus CVlnMPEG2IFrameCompressor::compress(CVPixelBufferRef pixels, ICMMutableEncodedFrameRef encoded)
{
    // The lock is tried last, so a failure in this line leaves nothing to unlock. The height test
    // also protects the division by m_height below.
    if (!pixels || m_height <= 0 || CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly) != kCVReturnSuccess)
        return codecErr;
    size_t bytesPerRow = CVPixelBufferGetBytesPerRow(pixels);
    m_sourceDescription.pitch = static_cast<uint32_t>(bytesPerRow);
    m_sourceDescription.bufferSize = static_cast<uint32_t>(bytesPerRow * CVPixelBufferGetHeight(pixels));
    m_sourceDescription.buffer = CVPixelBufferGetBaseAddress(pixels);
    // The codec writes directly into the encoded frame's memory, so no copy follows.
    m_destinationDescription.buffer = ICMEncodedFrameGetDataPtr(encoded);
    // The pitch spreads the whole buffer over the picture's lines: 1,750,000 bytes over 1080 lines
    // gives 1620.
    m_destinationDescription.pitch
        = static_cast<uint32_t>(ICMEncodedFrameGetBufferSize(encoded) / static_cast<ByteCount>(m_height));
    bool coded = m_sourceSurface->AssignUserBufferReference(&m_sourceDescription) == KV_NOERROR
        && m_destinationSurface->AssignUserBufferReference(&m_destinationDescription) == KV_NOERROR
        && m_codec->compressFrame(m_sourceSurface, m_destinationSurface) == KV_NOERROR;
    // The buffer is unlocked before the result is examined, so success and failure both pass
    // through here.
    CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    SKvSurfaceDescription produced{};
    produced.size = sizeof produced;
    if (!coded || m_destinationSurface->GetSurfaceDescription(&produced) != KV_NOERROR)
        return codecErr;
    // The buffer was created at its largest size; the coded length, known from the destination
    // surface after compression, must be set so that the frame is not taken to fill it.
    return ICMEncodedFrameSetDataSize(encoded, produced.dataSize);
}
