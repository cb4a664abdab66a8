// The capture engine's own frames.
#include "VlnBlackBuffer.h"

#include <cstdint>
#include <cstring>

namespace {

// Keeps two static frames in the process's own memory, paints one of them black in either packing,
// and tells from an address whether it lies inside one of the two. The first frame starts as
// zeros, so VlnFillBlackBuffer must run before it is used as black, and again when the packing
// changes.
alignas(16) uint8_t BLACK_BUFFER[kBlackBufferSize];
alignas(16) uint8_t DV_PAL_FRAME[kDvPalFrameSize];

constexpr uint8_t kBlack10Bit[8] = {0x00, 0x02, 0x01, 0x20, 0x40, 0x00, 0x08, 0x04};
constexpr uint8_t kBlack8Bit[4] = {0x80, 0x10, 0x80, 0x10};
constexpr size_t k2vuyBlackBytes = 1080 * 3840;

bool inside(Ptr data, const uint8_t* buffer, size_t size)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    return bytes >= buffer && bytes < buffer + size;
}

}  // namespace

Ptr VlnBlackBuffer()
{
    return reinterpret_cast<Ptr>(BLACK_BUFFER);
}

void VlnPaintBlack(Ptr bytes, size_t count, bool tenBit)
{
    const uint8_t* pattern = tenBit ? kBlack10Bit : kBlack8Bit;
    const size_t period = tenBit ? sizeof(kBlack10Bit) : sizeof(kBlack8Bit);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(pattern[i % period]);
}

void VlnFillBlackBuffer(bool tenBit)
{
    // An 8-bit fill covers the first 1080 x 3840 = 4147200 bytes; the rest of the 5529600 keeps
    // what it held.
    VlnPaintBlack(VlnBlackBuffer(), tenBit ? kBlackBufferSize : k2vuyBlackBytes, tenBit);
}

Ptr VlnDvPalFrame()
{
    return reinterpret_cast<Ptr>(DV_PAL_FRAME);
}

bool VlnIsEngineBuffer(Ptr data)
{
    return inside(data, BLACK_BUFFER, kBlackBufferSize) || inside(data, DV_PAL_FRAME, kDvPalFrameSize);
}
