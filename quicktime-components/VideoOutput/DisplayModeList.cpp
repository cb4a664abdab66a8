// The video output's display-mode list as 'qdmi' atoms, and the transfer codec of each video format.
#include "DisplayModeDescription.h"

#include "VideoStandardStrings.h"

#include <cstring>

namespace {

// Turns a list of display modes into a QuickTime atom container. newDisplayModeList makes the
// container and has insertMode add one item per mode, whose last child, from insertDecompressor,
// names the transfer codec for the mode's format. Numbers are stored big-endian whatever the
// processor's order, so 0x12345678 becomes the bytes 12 34 56 78. Each step runs only while no
// error has occurred, and the outermost function alone disposes of a partly built container.
void putBig32(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

OSErr insertBig32(QTAtomContainer list, QTAtom parent, QTAtomType type, std::initializer_list<uint32_t> values)
{
    // Room for two values, the most that a caller here passes (width and height, or the two
    // resolutions); a longer list needs a larger buffer.
    uint8_t bytes[8];
    size_t size = 0;
    for (uint32_t value : values) {
        putBig32(bytes + size, value);
        size += 4;
    }
    return QTInsertChild(list, parent, type, 1, 0, long(size), bytes, nullptr);
}

// The caller must pass a format inside the lookup table, since it is used as an index without a
// check.
OSErr insertDecompressor(QTAtomContainer list, QTAtom mode, uint32_t format)
{
    // A copy, because FindNextComponent takes a non-const description and the table entries are
    // constant.
    ComponentDescription looking = *g_decompressorDescriptionLookup[format];
    Component codec = FindNextComponent(nullptr, &looking);
    if (!codec)
        return paramErr;
    QTAtom decompressor = 0;
    const uint8_t continuous = 1;
    // The Component is a pointer: all of it, big-endian like the other numbers.
    const auto address = uint64_t(uintptr_t(codec));
    uint8_t component[8];
    putBig32(component, uint32_t(address >> 32));
    putBig32(component + 4, uint32_t(address));
    // The parent atom goes in first: its offset, returned in decompressor, is what the three
    // children are attached to.
    OSErr error = QTInsertChild(list, mode, 'deco', 0, 0, 0, nullptr, &decompressor);
    if (!error)
        error = insertBig32(list, decompressor, 'dety', {looking.componentSubType});
    if (!error)
        error = QTInsertChild(list, decompressor, 'cont', 1, 0, 1, &continuous, nullptr);
    if (!error)
        error = QTInsertChild(list, decompressor, 'cmpt', 1, 0, sizeof component, component, nullptr);
    return error;
}

OSErr insertMode(QTAtomContainer list, const SDisplayModeDescription& mode)
{
    constexpr uint32_t kSeventyTwoDpi = 72 << 16;
    // The rate becomes 16.16 fixed point, with any remaining fraction cut off: 25 frames a second
    // gives 25 * 65536 = 1638400.
    const auto refresh = uint32_t(int32_t(g_refreshRateLookUp[mode.standard] * 65536.0));
    QTAtom item = 0;
    OSErr error = QTInsertChild(list, kParentAtomIsContainer, kQTVODisplayModeItem, 0, 0, 0, nullptr, &item);
    if (!error)
        error = insertBig32(list, item, kQTVODimensions, {mode.width, mode.height});
    if (!error)
        error = insertBig32(list, item, kQTVOResolution, {kSeventyTwoDpi, kSeventyTwoDpi});
    if (!error)
        error = insertBig32(list, item, kQTVORefreshRate, {refresh});
    if (!error)
        error = insertBig32(list, item, kQTVOPixelType, {'HL40'});
    // The name is stored without a terminating zero; its length is the atom's size.
    if (!error)
        error = QTInsertChild(list, item, kQTVOName, 1, 0, long(mode.name.size()), mode.name.data(), nullptr);
    if (!error)
        error = insertDecompressor(list, item, mode.format);
    return error;
}

}  // namespace

const ComponentDescription g_2vuyDecompressorDescription{'imdc', '2vuy', 'VLNV', 0, 0};
const ComponentDescription g_v210DecompressorDescription{'imdc', 'v210', 'VLNV', 0, 0};
const ComponentDescription g_RawDecompressorDescription{'imdc', 'raw ', 'VLNV', 0, 0};
// The position is the video format number, so the order matters: format 4 must stay the 'raw '
// entry, which the transfer codec treats as RGB.
const ComponentDescription* const g_decompressorDescriptionLookup[5] = {
    &g_2vuyDecompressorDescription, &g_v210DecompressorDescription, &g_2vuyDecompressorDescription,
    &g_v210DecompressorDescription, &g_RawDecompressorDescription};

// The range is tested before the table is read, so a format number from outside can be passed in
// directly.
CodecType codecTypeOfFormat(uint32_t format)
{
    return format < kVideoFormatCount ? g_decompressorDescriptionLookup[format]->componentSubType : 0;
}

OSErr newDisplayModeList(const std::vector<SDisplayModeDescription>& modes, QTAtomContainer* list)
{
    *list = nullptr;
    QTAtomContainer made = nullptr;
    OSErr error = QTNewAtomContainer(&made);
    // Stops at the first mode that fails. An empty vector gives an empty container and noErr.
    for (size_t i = 0; !error && i < modes.size(); i++)
        error = insertMode(made, modes[i]);
    // The caller's pointer is still null here and is set only on success, so it never refers to a
    // disposed container.
    if (error) {
        QTDisposeAtomContainer(made);
        return error;
    }
    *list = made;
    return noErr;
}
