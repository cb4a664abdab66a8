// Each record is a list of field widths: 2, 4 and 8 are numbers made big-endian, a negative width is that many
// bytes kept as they are (names, extensions already in file order follow the record).
#include "SampleDescriptionBytes.h"

#include <algorithm>
#include <cstring>

using namespace QuickTimeLayer;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are swapped from little-endian");

namespace {

using Layout = std::vector<int>;

const Layout kHeader = {4, 4, 4, 2, 2};
const Layout kImage = {4, 4, 4, 2, 2, 2, 2, 4, 4, 4, 2, 2, 4, 4, 4, 2, -32, 2, 2};
const Layout kSoundV0 = {4, 4, 4, 2, 2, 2, 2, 4, 2, 2, 2, 2, 4};
const Layout kSoundV1 = {4, 4, 4, 2, 2, 2, 2, 4, 2, 2, 2, 2, 4, 4, 4, 4, 4};
const Layout kSoundV2 = {4, 4, 4, 2, 2, 2, 2, 4, 2, 2, 2, 2, 4, 4, 8, 4, 4, 4, 4, 4, 4};
const Layout kTimeCode = {4, 4, 4, 2, 2, 4, 4, 4, 4, -2, 4};

const Layout& layoutOf(OSType mediaType, const uint8_t* record, size_t size)
{
    switch (mediaType) {
    case VideoMediaType: return kImage;
    case TimeCodeMediaType: return kTimeCode;
    case SoundMediaType: {
        if (size < 18)
            return kSoundV0;
        int16_t version;
        memcpy(&version, record + 16, sizeof version);
        return version == 2 ? kSoundV2 : version == 1 ? kSoundV1 : kSoundV0;
    }
    default: return kHeader;
    }
}

size_t sizeOf(const Layout& layout)
{
    size_t size = 0;
    for (int width : layout)
        size += static_cast<size_t>(width < 0 ? -width : width);
    return size;
}

}  // namespace

std::vector<uint8_t> QuickTimeLayer::sampleDescriptionFileBytes(OSType mediaType, Handle description)
{
    if (!IsHandleValid(description))
        return {};
    auto* record = reinterpret_cast<const uint8_t*>(*description);
    auto size = static_cast<size_t>(GetHandleSize(description));
    const Layout& layout = layoutOf(mediaType, record, size);
    if (size < sizeOf(layout))
        return {};
    std::vector<uint8_t> bytes(record, record + size);
    size_t position = 0;
    for (int width : layout) {
        if (width > 0)
            std::reverse(
                bytes.begin() + static_cast<long>(position), bytes.begin() + static_cast<long>(position) + width);
        position += static_cast<size_t>(width < 0 ? -width : width);
    }
    // The size field tells the entry's length: the record and what follows it in the handle.
    uint32_t total = static_cast<uint32_t>(size);
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(total >> (24 - 8 * i));
    // The movie's tracks have one data reference each: their own file.
    bytes[14] = 0;
    bytes[15] = 1;
    return bytes;
}
