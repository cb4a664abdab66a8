// The transfer codec: each frame drawn into a begun video output goes to the video output driver by address.
#include "VlnTransferCodec.h"

#include "DisplayModeDescription.h"
#include "VideoOutputDeviceHelper.h"
#include "VideoStandardStrings.h"

#include <algorithm>
#include <cstring>

namespace {

// Draws a frame by passing its address and layout to the driver instead of copying pixels.
// Preflight accepts only destinations that are begun outputs with a matching codec type. For each
// frame, beginBand fills the record kept by the base decompressor and prepares the buffer,
// drawBand plays it, and endBand releases it. Each step looks the output up again in the registry,
// because it may have ended in between. Frames whose time has passed are skipped without an error.
constexpr ComponentResult kCodecConditionErr = -8972;
constexpr OSType kPropertyClass = 'KEYG';
constexpr OSType kHdmiProperty = 'HDMI';
constexpr OSType kFrameModeProperty = 'FRMD';
constexpr long kPropertySize = 4;
constexpr Size kSmallestHdmiDescription = 86;  // a whole image description
constexpr uint32_t kLargestBigEndianRowBytes = 8192;
constexpr int32_t kCodecInfoResource = 129;
constexpr uint32_t kRGBFormat = 4;
constexpr uint32_t kV210Format = 3;

// The halves are joined as unsigned numbers and the result is then read as signed: hi -1 with lo
// 0xFFFFFFFE gives -2.
int64_t wideValue(const wide& w)
{
    return int64_t(uint64_t(uint32_t(w.hi)) << 32 | w.lo);
}

// v210 lines are padded to whole groups of 48 pixels, 128 bytes each: 1920 wide gives 40 groups
// and 5120 bytes, 1280 wide gives 27 groups and 3456 bytes.
uint32_t v210LineBytes(uint32_t width)
{
    return (width + 47) / 48 * 128;
}

// The row bytes an image description's 'BWOR' (else 'bwor') extension gives: its first word big-endian, unless that
// is too large for a row, when the word was written in this processor's order; 0 when there is none.
uint32_t rowBytesOfExtension(ImageDescriptionHandle description)
{
    // The first extension found decides; if it is shorter than four bytes the answer is 0 and the
    // other spelling is not tried.
    for (OSType type : {OSType('BWOR'), OSType('bwor')}) {
        Handle extension = nullptr;
        if (GetImageDescriptionExtension(description, &extension, long(type), 1) != noErr || !extension)
            continue;
        uint32_t rowBytes = 0;
        if (GetHandleSize(extension) >= 4) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(*extension);
            rowBytes = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
            // On a little-endian processor 5120 is stored as 00 14 00 00, which reads as 1310720
            // in big-endian order; being over 8192, it is read again natively as 5120.
            if (rowBytes > kLargestBigEndianRowBytes)
                memcpy(&rowBytes, bytes, sizeof rowBytes);
        }
        DisposeHandle(extension);
        return rowBytes;
    }
    return 0;
}

// A frame whose time has passed at the time base's rate is not worth playing.
bool isLate(const TransferFrameRecord& record)
{
    // Without a time base or a usable scale there is nothing to compare with, so the frame counts
    // as on time.
    if (!record.timeBase || record.timeScale <= 0)
        return false;
    TimeRecord now{};
    // Asking in the frame's own scale lets the values be compared without conversion.
    GetTimeBaseTime(record.timeBase, record.timeScale, &now);
    const int64_t current = wideValue(now.value);
    // Playing forwards, a frame at 1000 lasting 100 is late from 1101 on, and at exactly 1100 it
    // is still played. Playing backwards, it is late below 900.
    if (GetTimeBaseRate(record.timeBase) >= 0)
        return record.timeValue + record.duration < current;
    return current < record.timeValue - record.duration;
}

// The storage belongs to the base decompressor, which is told its size by
// VlnTransferCodecInitialize. Callers check the pointer for null first.
TransferFrameRecord& recordOf(ImageSubCodecDecompressRecord* drp)
{
    return *static_cast<TransferFrameRecord*>(drp->userDecompressRecord);
}

}  // namespace

VlnTransferCodec::VlnTransferCodec(ComponentInstance self) : m_self(self), m_target(self)
{
    if (OSErr error = OpenADefaultComponent('imdc', 'base', &m_base))
        throw long(error);
    // Makes the base decompressor send its calls to this component. From here on, each failure
    // must close the base before throwing, since the destructor will not run.
    if (ComponentResult error = ComponentSetTarget(m_base, self)) {
        CloseComponent(m_base);
        throw long(error);
    }
    // The list of pixel types ends with a zero.
    const OSType wanted[] = {'HL40', 0};
    m_wantedDestinationPixelTypes = reinterpret_cast<OSType**>(NewHandle(sizeof wanted));
    if (!m_wantedDestinationPixelTypes) {
        CloseComponent(m_base);
        throw long(memFullErr);
    }
    memcpy(*m_wantedDestinationPixelTypes, wanted, sizeof wanted);
}

VlnTransferCodec::~VlnTransferCodec()
{
    CloseComponent(m_base);
    DisposeHandle(reinterpret_cast<Handle>(m_wantedDestinationPixelTypes));
}

ComponentResult VlnTransferCodec::target(ComponentInstance target)
{
    if (ComponentResult error = CallComponentTarget(m_base, target))
        return error;
    m_target = target;
    return noErr;
}

ComponentResult VlnTransferCodec::getMPWorkFunction(ComponentMPWorkFunctionUPP* workFunction, void** refCon)
{
    // The lambda captures nothing, so it can serve as a plain function pointer; the codec reaches
    // it through the last argument, this, and must outlive any use of the work function.
    auto drawBandDispatch = [](void* codec, ImageSubCodecDecompressRecord* drp) -> ComponentResult {
        return static_cast<VlnTransferCodec*>(codec)->drawBand(drp);
    };
    return ImageCodecGetBaseMPWorkFunction(m_base, workFunction, refCon, drawBandDispatch, this);
}

ComponentResult VlnTransferCodec::setProperty(OSType propertyClass, OSType id, long size, void* value)
{
    if (propertyClass != kPropertyClass || size != kPropertySize)
        return paramErr;
    // The frame mode is accepted but not stored, so it has no effect on the frames.
    if (id == kFrameModeProperty && value)
        return noErr;
    if (id != kHdmiProperty)
        return paramErr;
    // The description's handle comes in place of a pointer to it.
    auto description = static_cast<ImageDescriptionHandle>(value);
    // A null or too short description is accepted and changes nothing: values from an earlier call
    // stay in force.
    if (!description)
        return noErr;
    if (!IsHandleValid(reinterpret_cast<Handle>(description)))
        return paramErr;
    if (GetHandleSize(reinterpret_cast<Handle>(description)) < kSmallestHdmiDescription)
        return noErr;
    // The sizes are copied out, so the handle is not needed after this call. From now on they
    // replace the source rectangle for each frame.
    m_hdmiSet = true;
    m_hdmiWidth = (**description).width;
    m_hdmiHeight = (**description).height;
    m_hdmiRowBytes = rowBytesOfExtension(description);
    return noErr;
}

ComponentResult VlnTransferCodec::getCodecInfo(CodecInfo* info) const
{
    if (!info)
        return paramErr;
    Handle resource = nullptr;
    if (OSErr error = GetComponentResource(GetComponentFromInstance(m_self), 'cdci', kCodecInfoResource, &resource))
        return error;
    *info = CodecInfo{};
    // Copies no more than the smaller of the two sizes; a shorter resource leaves the remaining
    // fields zero from the line above.
    memcpy(info, *resource, size_t(std::min<Size>(GetHandleSize(resource), sizeof *info)));
    DisposeHandle(resource);
    return noErr;
}

ComponentResult VlnTransferCodec::newImageGWorld(CodecDecompressParams* params, GWorldPtr* gworld) const
{
    if (!params || !gworld)
        return paramErr;
    BegunVideoOutput begun;
    // The pixel format alone proves nothing about baseAddr, so the address must also be in the
    // registry before it is taken for an output.
    if (params->dstPixMap.pixelFormat != 'HL40' || !VideoOutputRegistry::find(params->dstPixMap.baseAddr, &begun))
        return kCodecConditionErr;
    const CodecType codecType = codecTypeOfFormat(begun.format);
    const Rect bounds{0, 0, int16_t(params->srcRect.bottom - params->srcRect.top),
                      int16_t(params->srcRect.right - params->srcRect.left)};
    // 'raw ' is a codec type and not a pixel format, so it is replaced by 32-bit ARGB; '2vuy' and
    // 'v210' serve as both.
    return QTNewGWorld(gworld, codecType == 'raw ' ? OSType(k32ARGBPixelFormat) : codecType, &bounds, nullptr,
                       nullptr, 0);
}

ComponentResult VlnTransferCodec::preflight(CodecDecompressParams* params) const
{
    if (!params || !params->capabilities || !params->imageDescription)
        return paramErr;
    BegunVideoOutput begun;
    if (params->dstPixMap.pixelFormat != 'HL40' || !VideoOutputRegistry::find(params->dstPixMap.baseAddr, &begun))
        return kCodecConditionErr;
    // Nothing is converted on the way to the driver, so the source must already have the mode's
    // own codec type.
    if (codecTypeOfFormat(begun.format) != (**params->imageDescription).cType)
        return kCodecConditionErr;
    // 240- and 480-line pictures are fields or SD frames: only on a mode they fit.
    const int32_t h = params->srcRect.bottom - params->srcRect.top;
    const auto H = int32_t(g_heightLookUp[begun.standard]);
    // A 480-line picture passes on a 480 or 486 mode but not on 1080; a 240-line one passes on 480
    // as a field (2 * 240). Pictures of other heights are not restricted here.
    if ((h == 240 || h == 480) && h != H && 2 * h != H && H != 486)
        return kCodecConditionErr;

    CodecCapabilities& capabilities = *params->capabilities;
    capabilities.flags |= codecCanScale | codecCanMask | codecCanAsync | codecCanAsyncWhen;
    capabilities.wantedPixelSize = 0;
    capabilities.extendWidth = 0;
    capabilities.extendHeight = 0;
    // Only lent to the caller: the handle stays this codec's and is freed in the destructor.
    params->wantedDestinationPixelTypes = m_wantedDestinationPixelTypes;
    return noErr;
}

// Row bytes come from the first source that has them: the HDMI property, the image description's
// extension, the buffer size divided by the height, and last the tightest row for the format. The
// record's format must be set before the call, and its geometry is written only on success.
bool VlnTransferCodec::frameGeometry(const CodecDecompressParams& params, TransferFrameRecord& record) const
{
    int64_t width = m_hdmiSet ? m_hdmiWidth : params.srcRect.right - params.srcRect.left;
    int64_t height = m_hdmiSet ? m_hdmiHeight : params.srcRect.bottom - params.srcRect.top;
    if (width <= 0 || height <= 0 || width > UINT16_MAX || height > UINT16_MAX)
        return false;
    const uint32_t format = record.buffer.format;
    int64_t rowBytes = 0;
    if (m_hdmiSet && m_hdmiRowBytes) {
        rowBytes = m_hdmiRowBytes;
    } else if (uint32_t extension = rowBytesOfExtension(params.imageDescription)) {
        rowBytes = extension;
    } else if (params.bufferSize > 0) {
        const int64_t r = params.bufferSize / height;
        rowBytes = r;
        // Rows too short for RGB at full width are taken as a picture of half the size. For
        // 1920x1080 with 2073600 bytes, r is 1920, below 7680, so the frame becomes 960x540 with
        // 3840 bytes a row.
        if (format == kRGBFormat && r < width * 4) {
            width = uint16_t(r / 2);
            height /= 2;
            // A larger quotient than v210 needs is cut to the format's own line: at 1280x720 with
            // 3686400 bytes, r is 5120 but 3456 is used.
            rowBytes = int64_t(uint16_t(r / 2)) * 4;
        } else if (format == kV210Format && r > v210LineBytes(uint32_t(width))) {
            rowBytes = v210LineBytes(uint32_t(width));
        }
    } else {
        rowBytes = format == kRGBFormat    ? width * 4
                   : format == kV210Format ? v210LineBytes(uint32_t(width))
                                           : width * 2;
    }
    // Tested again because the division can reach zero: a buffer with fewer bytes than lines gives
    // r 0, and halving a height of 1 gives 0.
    if (width <= 0 || height <= 0 || rowBytes <= 0 || rowBytes > UINT32_MAX)
        return false;
    record.buffer.width = uint16_t(width);
    record.buffer.height = uint16_t(height);
    record.buffer.rowBytes = uint32_t(rowBytes);
    return true;
}

ComponentResult VlnTransferCodec::beginBand(CodecDecompressParams* params, ImageSubCodecDecompressRecord* drp)
{
    if (!params || !drp || !drp->userDecompressRecord)
        return paramErr;
    TransferFrameRecord& record = recordOf(drp);
    // The storage is reused between frames, so nothing of an earlier frame may remain, above all
    // not its time base.
    record = TransferFrameRecord{};
    BegunVideoOutput begun;
    if (!VideoOutputRegistry::find(drp->baseAddr, &begun))
        return codecDroppedFrameErr;
    // Remembered for drawBand and endBand, which find the output by this address and not through
    // the record.
    m_output = drp->baseAddr;
    // Only the address goes to the driver, so the compressed data must stay in place until endBand
    // has released it.
    record.buffer.address = uint64_t(uintptr_t(drp->codecData));
    record.buffer.frameNumber = uint32_t(params->frameNumber);
    record.buffer.format = begun.format;
    if (!frameGeometry(*params, record))
        return codecDroppedFrameErr;
    if (!params->frameTime) {
        // The record's time base stays null as well, so isLate never drops this frame.
        record.buffer.noTimeBase = 1;
    } else {
        record.timeValue = wideValue(params->frameTime->value);
        record.timeScale = params->frameTime->scale;
        record.duration = params->frameTime->duration;
        record.timeBase = params->frameTime->base;
        // A late frame is not prepared at all, and noErr keeps the skip from being reported as a
        // dropped frame.
        if (isLate(record))
            return noErr;
    }
    if (VideoOutputDeviceHelper::prepareBuffer(begun.connection, record.buffer) != KERN_SUCCESS)
        return codecDroppedFrameErr;
    return noErr;
}

ComponentResult VlnTransferCodec::drawBand(ImageSubCodecDecompressRecord* drp) const
{
    if (!drp || !drp->userDecompressRecord)
        return paramErr;
    const TransferFrameRecord& record = recordOf(drp);
    // Checked again, since time may have passed between preparing the frame and drawing it.
    if (isLate(record))
        return noErr;
    BegunVideoOutput begun;
    // The output may have ended since beginBand; then its connection must not be used, and the
    // frame is reported as dropped.
    if (!VideoOutputRegistry::find(m_output, &begun) ||
        VideoOutputDeviceHelper::playBuffer(begun.connection, record.buffer) != KERN_SUCCESS)
        return codecDroppedFrameErr;
    return noErr;
}

// Succeeds even when the output is gone or the release fails, as the frame is over either way.
ComponentResult VlnTransferCodec::endBand(ImageSubCodecDecompressRecord* drp) const
{
    BegunVideoOutput begun;
    if (drp && drp->userDecompressRecord && VideoOutputRegistry::find(m_output, &begun))
        VideoOutputDeviceHelper::releaseBuffer(begun.connection, recordOf(drp).buffer);
    return noErr;
}

ComponentResult VlnTransferCodecVersion(VlnTransferCodec*)
{
    return 9;
}

ComponentResult VlnTransferCodecGetMPWorkFunction(VlnTransferCodec* codec, ComponentMPWorkFunctionUPP* workFunction,
                                                  void** refCon)
{
    return codec->getMPWorkFunction(workFunction, refCon);
}

ComponentResult VlnTransferCodecGetComponentPropertyInfo(VlnTransferCodec*, OSType propertyClass, OSType id, OSType*,
                                                         ByteCount* size, UInt32*)
{
    if (propertyClass != kPropertyClass || id != kHdmiProperty)
        return paramErr;
    if (size)
        *size = kPropertySize;
    return noErr;
}

ComponentResult VlnTransferCodecGetComponentProperty(VlnTransferCodec*, OSType propertyClass, OSType id,
                                                     ByteCount size, void*, ByteCount*)
{
    return propertyClass == kPropertyClass && id == kHdmiProperty && size == kPropertySize ? noErr : paramErr;
}

ComponentResult VlnTransferCodecSetComponentProperty(VlnTransferCodec* codec, OSType propertyClass, OSType id,
                                                     ByteCount size, void* value)
{
    return codec->setProperty(propertyClass, id, long(size), value);
}

ComponentResult VlnTransferCodecGetCodecInfo(VlnTransferCodec* codec, CodecInfo* info)
{
    return codec->getCodecInfo(info);
}

ComponentResult VlnTransferCodecNewImageGWorld(VlnTransferCodec* codec, CodecDecompressParams* params,
                                               GWorldPtr* gworld, long)
{
    return codec->newImageGWorld(params, gworld);
}

// Ends the life of a world made by newImageGWorld, which keeps no reference of its own to it.
ComponentResult VlnTransferCodecDisposeImageGWorld(VlnTransferCodec*, GWorldPtr gworld)
{
    DisposeGWorld(gworld);
    return noErr;
}

ComponentResult VlnTransferCodecPreflight(VlnTransferCodec* codec, CodecDecompressParams* params)
{
    return codec->preflight(params);
}

ComponentResult VlnTransferCodecInitialize(VlnTransferCodec*, ImageSubCodecDecompressCapabilities* capabilities)
{
    if (!capabilities)
        return paramErr;
    // The base decompressor reserves this much for each frame, and recordOf relies on it; without
    // it the frame record would have no room.
    capabilities->decompressRecordSize = sizeof(TransferFrameRecord);
    capabilities->canAsync = true;
    return noErr;
}

ComponentResult VlnTransferCodecBeginBand(VlnTransferCodec* codec, CodecDecompressParams* params,
                                          ImageSubCodecDecompressRecord* drp, long)
{
    return codec->beginBand(params, drp);
}

ComponentResult VlnTransferCodecDrawBand(VlnTransferCodec* codec, ImageSubCodecDecompressRecord* drp)
{
    return codec->drawBand(drp);
}

ComponentResult VlnTransferCodecEndBand(VlnTransferCodec* codec, ImageSubCodecDecompressRecord* drp, OSErr, long)
{
    return codec->endBand(drp);
}
