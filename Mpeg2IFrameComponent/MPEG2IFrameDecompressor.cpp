// The MPEG-2 intra decompressor component: what it tells the base decompressor of itself, and the decoding of one
// frame into the band the base hands it.
#include "MPEG2IFrameDecompressor.h"

#include "CodecInfoResource.h"
#include "CompressorSettings.h"

#include <initializer_list>

using namespace com_velnor_kdt_SDK;
using namespace Mpeg2IFrameComponent;

namespace {

// Decodes MPEG-2 intra frames as a sub-codec of QuickTime's base decompressor, which schedules the
// frames and supplies the destination memory. Preflight checks the picture and destination, states
// the needed band and pixel format, and prepares the surface descriptions. For a frame, beginBand
// then saves what drawing needs in the frame's own record, and drawBand points the two surfaces at
// the data and the destination and runs the codec. Drawing therefore relies on an earlier
// successful preflight for its sizes and formats.
constexpr OSErr codecConditionErr = -8972;
constexpr int kNtscLines = 486, kNtscCodedLines = 480;
constexpr int kLargestSize = 2048;  // the library's surfaces take 1 to 2048 pixels each way
constexpr uint32_t kSurfaceSize = sizeof(SKvUserBufferSurfaceDescription);  // 88: the buffer is pointer-sized

// Gives null for a missing, invalid or too short description. The result points into a relocatable
// handle, so it should be used before any call that may move memory.
const ImageDescription* descriptionOf(const CodecDecompressParams* params)
{
    ImageDescriptionHandle desc = params ? params->imageDescription : nullptr;
    if (!desc || !IsHandleValid(reinterpret_cast<Handle>(desc))
        || GetHandleSize(reinterpret_cast<Handle>(desc)) < long(sizeof(ImageDescription)))
        return nullptr;
    return *desc;
}

}  // namespace

// The handle has room for two pixel types: the one format preflight asks for and the zero that
// ends the list.
CVlnMPEG2IFrameDecompressor::CVlnMPEG2IFrameDecompressor(ComponentInstance self)
    : m_wantedPixelTypes(NewHandleClear(2 * sizeof(OSType))), m_codec(createDecompressionCodec()), m_self(self),
      m_target(self)
{
    if (m_codec) {
        m_codec->createSurface(&m_sourceSurface, kKvScanModeQuickTime);
        m_codec->createSurface(&m_destinationSurface, kKvScanModeQuickTime);
    }
}

// The base is closed first, while the object it targets is still whole. The surfaces go before the
// codec that created them.
CVlnMPEG2IFrameDecompressor::~CVlnMPEG2IFrameDecompressor()
{
    if (m_base)
        CloseComponent(m_base);
    DisposeHandle(m_wantedPixelTypes);
    for (IKvSurface* surface : {m_sourceSurface, m_destinationSurface})
        if (surface)
            surface->Release();
    if (m_codec)
        m_codec->release();
}

// Making this instance the base's target lets calls the base makes on its target arrive here. If
// opening fails, no target is set.
void CVlnMPEG2IFrameDecompressor::openBase()
{
    if (OpenADefaultComponent('imdc', 'base', &m_base) == noErr)
        ComponentSetTarget(m_base, m_self);
}

ComponentResult CVlnMPEG2IFrameDecompressor::getCodecInfo(CodecInfo* info)
{
    return copyCodecInfo(GetComponentFromInstance(m_self), info, 0);
}

ComponentResult CVlnMPEG2IFrameDecompressor::preflight(CodecDecompressParams* params)
{
    const ImageDescription* desc = descriptionOf(params);
    if (!desc || !params->capabilities)
        return paramErr;
    int width = desc->width, height = desc->height;
    // This runs before the sizes are used, so the 16-bit capability fields below cannot overflow.
    if (width < 1 || height < 1 || width > kLargestSize || height > kLargestSize)
        return badImageDescription;
    int codedHeight = height == kNtscLines ? kNtscCodedLines : height;
    CodecCapabilities& capabilities = *params->capabilities;
    // The minimum band and its increment are the full coded height, so the picture is requested as
    // one band and not in slices.
    capabilities.bandMin = capabilities.bandInc = static_cast<int16_t>(codedHeight);
    capabilities.wantedPixelSize = 0;
    // Rounds the width up to a multiple of 32 and reports the difference: 720 gives 751 / 32 * 32
    // = 736, so 16; 1920 gives 0.
    capabilities.extendWidth = static_cast<int16_t>((width + 31) / 32 * 32 - width);
    // A coded height of 480 is drawn as 486 lines, so 6 more are requested. This holds whether the
    // description says 486 or 480.
    capabilities.extendHeight = static_cast<int16_t>(codedHeight == kNtscCodedLines ? kNtscLines - kNtscCodedLines : 0);
    // The frame is drawn whole: a destination smaller than it (with the extension the base adds) would overflow.
    const Rect& bounds = params->dstPixMap.bounds;
    int destinationLines = codedHeight == kNtscCodedLines ? kNtscLines : codedHeight;
    if (bounds.right - bounds.left < width || bounds.bottom - bounds.top + capabilities.extendHeight < destinationLines)
        return codecConditionErr;
    auto* wanted = reinterpret_cast<OSType*>(*m_wantedPixelTypes);
    wanted[0] = kCVPixelFormatType_422YpCbCr8;
    wanted[1] = 0;
    params->wantedDestinationPixelTypes = reinterpret_cast<OSType**>(m_wantedPixelTypes);
    // The size is stored after the checks have passed, so a refused preflight leaves the previous
    // size and descriptions in place.
    m_codedWidth = width;
    m_codedHeight = codedHeight;
    describeSurfaces();
    return noErr;
}

// Reads the coded size that preflight has just stored. Source pitch and buffer size stay 0 here,
// and drawBand supplies the values for the actual frame.
void CVlnMPEG2IFrameDecompressor::describeSurfaces()
{
    bool sd = m_codedWidth <= kWidestSd;
    SKvUserBufferSurfaceDescription& source = m_sourceDescription;
    source = SKvUserBufferSurfaceDescription{};
    source.size = kSurfaceSize;
    source.width = static_cast<uint32_t>(m_codedWidth);
    source.height = static_cast<uint32_t>(m_codedHeight);
    source.memoryLocation = kKvMemoryLocationHost;
    source.bitDepth = 8;
    source.surfaceFormat = sd ? kSdCompressionType : kHdCompressionType;
    source.surfaceKind = kKvSurfaceKindDefault;
    source.polarity = kKvPolarityProgressiveFrame;
    source.faceCount = kKvFaceCountDefault;
    source.colorimetry = sd ? 1 : 2;
    m_destinationDescription = source;
    SKvUserBufferSurfaceDescription& destination = m_destinationDescription;
    destination.height = source.height == kNtscCodedLines ? kNtscLines : source.height;
    destination.surfaceFormat = kKvFormat2vuy;
    // The pitch matches the width extension from preflight: 720 pixels give (22 + 1) * 64 = 1472
    // bytes, which is 736 pixels of two bytes.
    destination.pitch = source.width % 32 == 0 ? source.width * 2 : (source.width / 32 + 1) * 64;
    destination.bufferSize = destination.height * destination.pitch;
}

ComponentResult CVlnMPEG2IFrameDecompressor::initialize(ImageSubCodecDecompressCapabilities* capabilities)
{
    if (!capabilities)
        return paramErr;
    // The base allocates this much for each frame, and beginBand and drawBand share it as a
    // FrameRecord.
    capabilities->decompressRecordSize = sizeof(FrameRecord);
    capabilities->canAsync = true;
    // The fields inside are written when the caller's record is large enough by its own
    // recordSize, so a shorter record is not written past its end.
    if (capabilities->recordSize > 23) {
        capabilities->subCodecIsMultiBufferAware = true;
        capabilities->subCodecSupportsOutOfOrderDisplayTimes = false;
        capabilities->baseCodecShouldCallDecodeBandForAllFrames = false;
    }
    return noErr;
}

ComponentResult CVlnMPEG2IFrameDecompressor::beginBand(CodecDecompressParams* params, ImageSubCodecDecompressRecord* drp)
{
    const ImageDescription* desc = descriptionOf(params);
    if (!desc || !drp || !drp->userDecompressRecord)
        return paramErr;
    auto* record = static_cast<FrameRecord*>(drp->userDecompressRecord);
    record->width = desc->width;
    record->height = desc->height;
    // With a data-loading procedure the buffer need not hold the whole frame, so the size comes
    // from the image description; otherwise the buffer's size is used.
    record->dataSize = params->dataProcRecord.dataProc ? desc->dataSize : params->bufferSize;
    // A missing frame time counts as scheduled and stores 0.
    record->notScheduledForDisplay
        = params->frameTime && (params->frameTime->flags & icmFrameTimeIsNonScheduledDisplayTime) ? 1 : 0;
    // Intra frames depend on no others, so each is reported as a key frame.
    drp->frameType = kCodecFrameTypeKey;
    return noErr;
}

// Takes sizes from the record filled by beginBand and addresses from the base, then decodes in one
// call.
ComponentResult CVlnMPEG2IFrameDecompressor::drawBand(ImageSubCodecDecompressRecord* drp)
{
    if (!drp || !drp->userDecompressRecord)
        return paramErr;
    const auto* record = static_cast<const FrameRecord*>(drp->userDecompressRecord);
    // An empty frame or a non-positive row length is reported as a dropped frame. The test also
    // keeps negative values out of the unsigned conversions below.
    if (record->dataSize <= 0 || drp->rowBytes <= 0)
        return codecDroppedFrameErr;
    m_sourceDescription.buffer = drp->codecData;
    m_sourceDescription.pitch = 0;
    m_sourceDescription.bufferSize = static_cast<uint32_t>(record->dataSize);
    m_destinationDescription.buffer = drp->baseAddr;
    m_destinationDescription.pitch = static_cast<uint32_t>(drp->rowBytes);
    // The base's actual row length replaces the estimate from preflight, and the height is the
    // drawn one, 486 for 480 coded lines.
    m_destinationDescription.bufferSize = static_cast<uint32_t>(drp->rowBytes) * m_destinationDescription.height;
    if (m_sourceSurface->AssignUserBufferReference(&m_sourceDescription) != KV_NOERROR
        || m_destinationSurface->AssignUserBufferReference(&m_destinationDescription) != KV_NOERROR)
        return codecErr;
    // A frame the codec cannot decode counts as dropped, whereas surfaces that refuse their
    // buffers give a codec error.
    return m_codec->decompressFrame(m_sourceSurface, m_destinationSurface) == KV_NOERROR
        ? ComponentResult(noErr)
        : ComponentResult(codecDroppedFrameErr);
}
