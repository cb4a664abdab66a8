// The built-in image decompressors: one 'imdc' component for each QuickTime video codec type that libavcodec
// decodes, each answering that it delivers '2vuy' and 'v210' (its 'cpix' resource). The movie toolbox decodes
// through the same library when it renders.
#include "ComponentRegistry.h"
#include "ByteOrder.h"
#include "FFmpeg.h"


namespace QuickTimeLayer {

namespace {

constexpr OSType kImageDecompressorType = 'imdc';
constexpr OSType kManufacturer = 'hl40';
constexpr SInt16 kPixelFormatsResource = 1;
constexpr long kVersion = 0x00010000;

ComponentResult decompressorEntry(ComponentParameters* params, Handle storage)
{
    switch (params->what) {
    case kComponentOpenSelect:
    case kComponentCloseSelect:
    case kComponentTargetSelect: return noErr;
    case kComponentVersionSelect: return kVersion;
    case kComponentCanDoSelect: {
        long selector = params->params[0];
        return selector == kComponentOpenSelect || selector == kComponentCloseSelect || selector == kComponentCanDoSelect
            || selector == kComponentVersionSelect || selector == kComponentTargetSelect;
    }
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
    for (OSType type : {'2vuy', 'v210', 'apch', 'apcn', 'apcs', 'apco', 'ap4h', 'AVdn', 'AVdh', 'avc1', 'hvc1', 'mp2v',
             'xd5b', 'xdvc', 'dvcp', 'dvc ', 'dvh5', 'dvh6', 'jpeg', 'mjpa'})
        addDecompressor(registry, type);
}

Component provideDecompressor(ComponentRegistry& registry, OSType type) { return addDecompressor(registry, type); }

}  // namespace QuickTimeLayer
