// The built-in image decompressors: one 'imdc' component for each QuickTime video codec type that libavcodec
// decodes, each answering that it delivers '2vuy' and 'v210' (its 'cpix' resource) and decoding a sequence's
// frames into '2vuy', 'v210' or 32-bit RGB destinations. The movie toolbox decodes through the same library.
#include "ByteOrder.h"
#include "ComponentCall.h"
#include "ComponentRegistry.h"
#include "FFmpeg.h"
#include "PixelTransfer.h"

#include <QuickTime/ImageCodec.h>

#include <new>


namespace QuickTimeLayer {

namespace {

constexpr OSType kImageDecompressorType = 'imdc';
constexpr OSType kManufacturer = 'hl40';
constexpr SInt16 kPixelFormatsResource = 1;
constexpr long kVersion = 0x00010000;

constexpr OSErr codecConditionErr = -8972;

// One decompression: libavcodec's decoder for the sequence's codec type, one frame in and one out.
struct Decompressor {
    CodecPointer codec;
    PacketPointer packet{av_packet_alloc()};
    FramePointer frame{av_frame_alloc()};
    PixelTransfer transfer;
};

ComponentResult preDecompress(Decompressor& d, CodecDecompressParams* params)
{
    if (!params || !IsHandleValid(reinterpret_cast<Handle>(params->imageDescription)))
        return paramErr;
    if (!PixelTransfer::supports(params->dstPixMap.pixelFormat))
        return codecConditionErr;
    const ImageDescription& desc = **params->imageDescription;
    const AVCodec* decoder = decoderForCodecType(desc.cType);
    if (!decoder || !d.packet || !d.frame)
        return noCodecErr;
    CodecPointer codec(avcodec_alloc_context3(decoder));
    if (!codec)
        return memFullErr;
    codec->width = desc.width;
    codec->height = desc.height;
    codec->codec_tag = __builtin_bswap32(desc.cType);
    setThreads(codec.get(), 0, true);  // a frame comes out for each frame that goes in
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return codecErr;
    d.codec = std::move(codec);
    if (params->capabilities)
        *params->capabilities = CodecCapabilities{};
    return noErr;
}

ComponentResult bandDecompress(Decompressor& d, CodecDecompressParams* params)
{
    if (!params || !d.codec || !params->data || params->bufferSize <= 0)
        return paramErr;
    // The caller's bytes are only read: the packet refers to them without a copy.
    d.packet->data = reinterpret_cast<uint8_t*>(params->data);
    d.packet->size = params->bufferSize;
    int sent = avcodec_send_packet(d.codec.get(), d.packet.get());
    d.packet->data = nullptr;
    d.packet->size = 0;
    if (sent < 0 || avcodec_receive_frame(d.codec.get(), d.frame.get()) < 0)
        return codecDroppedFrameErr;
    const PixMap& destination = params->dstPixMap;
    long rowBytes = params->dstRowBytes ? params->dstRowBytes : (destination.rowBytes & 0x3FFF);
    OSErr result = d.transfer.transfer(d.frame.get(), destination.pixelFormat, reinterpret_cast<uint8_t*>(destination.baseAddr),
        static_cast<size_t>(rowBytes), destination.bounds.right - destination.bounds.left,
        destination.bounds.bottom - destination.bounds.top);
    av_frame_unref(d.frame.get());
    return result;
}

ComponentResult decompressorEntry(ComponentParameters* params, Handle storage)
{
    auto* d = reinterpret_cast<Decompressor*>(storage);
    switch (params->what) {
    case kComponentOpenSelect: {
        auto self = argumentOf<ComponentInstance>(params, 0);
        auto* created = new (std::nothrow) Decompressor;
        if (!created)
            return memFullErr;
        SetComponentInstanceStorage(self, reinterpret_cast<Handle>(created));
        return noErr;
    }
    case kComponentCloseSelect: delete d; return noErr;
    case kComponentTargetSelect: return noErr;
    case kComponentVersionSelect: return kVersion;
    case kComponentCanDoSelect: {
        long selector = argumentOf<long>(params, 0);
        return selector == kComponentOpenSelect || selector == kComponentCloseSelect || selector == kComponentCanDoSelect
            || selector == kComponentVersionSelect || selector == kComponentTargetSelect
            || selector == kImageCodecPreDecompressSelect || selector == kImageCodecBandDecompressSelect
            || selector == kImageCodecFlushSelect;
    }
    case kImageCodecPreDecompressSelect: return preDecompress(*d, argumentOf<CodecDecompressParams*>(params, 0));
    case kImageCodecBandDecompressSelect: return bandDecompress(*d, argumentOf<CodecDecompressParams*>(params, 0));
    case kImageCodecFlushSelect:
        if (d->codec)
            avcodec_flush_buffers(d->codec.get());
        return noErr;
    default: return badComponentSelector;
    }
}

std::vector<uint8_t> pixelFormatList()
{
    std::vector<uint8_t> bytes(8);
    writeBig32(bytes.data(), '2vuy');
    writeBig32(bytes.data() + 4, 'v210');
    return bytes;
}

Component addDecompressor(ComponentRegistry& registry, OSType type)
{
    const AVCodec* decoder = decoderForCodecType(type);
    if (!decoder)
        return nullptr;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(decoder->id);
    std::string name = descriptor && descriptor->long_name ? descriptor->long_name : decoder->name;
    ComponentDescription description{kImageDecompressorType, type, kManufacturer, cmpThreadSafe, 0};
    return registry.add(description, decompressorEntry, name.substr(0, 255), "",
        {{{'cpix', kPixelFormatsResource}, pixelFormatList()}});
}

}  // namespace

// FFmpeg lists no codec types, so the common ones are registered up front and any other the first time a caller
// looks for its decompressor.
void registerBuiltInComponents(ComponentRegistry& registry)
{
    registerBaseImageDecompressor(registry);
    registerWriteSideComponents(registry);
    for (OSType type : {'2vuy', 'v210', 'apch', 'apcn', 'apcs', 'apco', 'ap4h', 'AVdn', 'AVdh', 'avc1', 'hvc1', 'mp2v',
             'xd5b', 'xdvc', 'dvcp', 'dvc ', 'dvh5', 'dvh6', 'jpeg', 'mjpa'})
        addDecompressor(registry, type);
}

Component provideDecompressor(ComponentRegistry& registry, OSType type) { return addDecompressor(registry, type); }

}  // namespace QuickTimeLayer
