// libFuzzer entry of the decompressor component: a sample description as a file holds it, then one frame, through
// Preflight, BeginBand and DrawBand as the base decompressor calls them, into a destination with guard bytes that
// the decoder must never touch. Input: the description's length (2 bytes, big-endian), the description, the frame.
#include "MPEG2IFrameDecompressor.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

// The Component Manager is not part of this target: the decompressor runs without a base decompressor.
extern "C" {
OSErr OpenADefaultComponent(OSType, OSType, ComponentInstance*) { return cantFindHandler; }
ComponentResult ComponentSetTarget(ComponentInstance, ComponentInstance) { return badComponentInstance; }
OSErr CloseComponent(ComponentInstance) { return noErr; }
Component GetComponentFromInstance(ComponentInstance) { return nullptr; }
OSErr GetComponentResource(Component, OSType, SInt16, Handle*) { return resNotFound; }
}

namespace {

constexpr size_t kGuardBytes = 4096;
constexpr uint8_t kGuard = 0xA5;
// The largest band preflight lets through: 2048 pixels and their extension a row, 2048 lines and the NTSC extension.
constexpr size_t kLargestBandBytes = 4096 * 2054;

bool intact(const uint8_t* bytes)
{
    return std::all_of(bytes, bytes + kGuardBytes, [](uint8_t b) { return b == kGuard; });
}

// The band the base decompressor hands over: the picture grown by the extension, rows of 16-byte multiples. It lies
// in storage made once, so that an input costs its frame's decoding and not the allocation and filling of a band;
// only the guards either side of it are laid again.
void draw(CVlnMPEG2IFrameDecompressor& decompressor, CodecDecompressParams& params, const CodecCapabilities& c,
    std::vector<uint8_t>& frame)
{
    static std::vector<uint8_t> storage(kGuardBytes + kLargestBandBytes + kGuardBytes + 64);
    const ImageDescription& d = **params.imageDescription;
    size_t rowBytes = (size_t(d.width + c.extendWidth) * 2 + 15) / 16 * 16;
    size_t bytes = rowBytes * size_t(d.height + c.extendHeight);
    if (bytes > kLargestBandBytes)
        abort();
    uint8_t* band = storage.data() + kGuardBytes + (64 - reinterpret_cast<uintptr_t>(storage.data() + kGuardBytes) % 64) % 64;
    std::fill(band - kGuardBytes, band, kGuard);
    std::fill(band + bytes, band + bytes + kGuardBytes, kGuard);
    uint8_t record[16] = {};
    ImageSubCodecDecompressRecord drp{};
    drp.baseAddr = reinterpret_cast<Ptr>(band);
    drp.rowBytes = static_cast<int32_t>(rowBytes);
    drp.codecData = reinterpret_cast<Ptr>(frame.data());
    drp.userDecompressRecord = record;
    params.data = drp.codecData;
    params.bufferSize = static_cast<int32_t>(frame.size());
    if (decompressor.beginBand(&params, &drp) == noErr)
        decompressor.drawBand(&drp);
    if (!intact(band - kGuardBytes) || !intact(band + bytes))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CVlnMPEG2IFrameDecompressor decompressor(nullptr);
    if (size < 2 || !decompressor.isReady())
        return 0;
    size_t length = std::min<size_t>(size_t(data[0]) << 8 | data[1], size - 2);
    ImageDescriptionHandle description = nullptr;
    if (HL40ImageDescriptionFromFileBytes(data + 2, long(length), &description) != noErr)
        return 0;
    std::vector<uint8_t> frame(data + 2 + length, data + size);
    ImageSubCodecDecompressCapabilities subCodec{};
    subCodec.recordSize = sizeof subCodec;
    decompressor.initialize(&subCodec);
    CodecCapabilities capabilities{};
    CodecDecompressParams params{};
    params.imageDescription = description;
    params.capabilities = &capabilities;
    const ImageDescription& d = **description;
    params.dstPixMap.bounds = Rect{0, 0, d.height, d.width};
    if (!frame.empty() && decompressor.preflight(&params) == noErr)
        draw(decompressor, params, capabilities, frame);
    DisposeHandle(reinterpret_cast<Handle>(description));
    return 0;
}
