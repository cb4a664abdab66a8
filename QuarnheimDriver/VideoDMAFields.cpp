// The pixel-format, sequence and still-mode fields that the video DMA engines and the scaler place in their
// control registers.
#include "VideoDMAFields.h"

using namespace com_velnor_kdt_DriverHelpers;

namespace com_velnor_kdt_Quarnheim {

namespace {

// Turns format, line mode and still mode values into bits ready to be merged into a control
// register. Each value indexes a small table, and the code found there is shifted to its field and
// masked so that it cannot spill into a neighbour. The fields do not overlap, so the results can
// be combined in one word. Nothing here keeps state or touches hardware. Building format bits does
// not check support, so isVideoFormatSupported is a separate question for the caller.
constexpr uint32_t kFamilyShift = 20;
constexpr uint32_t kFamilyMask = 0x00700000;
constexpr uint32_t kTenBit = 0x00800000;
constexpr uint32_t kSequenceShift = 24;
constexpr uint32_t kSequenceMask = 0x03000000;
constexpr uint32_t kStillShift = 27;
constexpr uint32_t kStillMask = 0x18000000;

// Entry 0 for an index beyond the table, so no value a caller passes reads outside it.
uint32_t entry(const uint32_t* table, size_t count, uint32_t index)
{
    return index < count ? table[index] : table[0];
}

}  // namespace

const uint8_t VideoDMAFields::g_videoFormatSupportedLookUp[kNumberOfVideoFormats] = {1, 1, 1, 1, 0};
// The unsupported last entry has family 0, the same as formats 0 and 1, so the family bits alone
// do not reveal an unsupported format.
const uint32_t VideoDMAFields::g_vidformatLookUp[kNumberOfVideoFormats] = {0, 0, 1, 1, 0};
const uint32_t VideoDMAFields::g_writeSequenceLookUp[kWriteLineModes] = {0, 1, 2, 0};
// Modes 3 to 5 have entries of their own but give 0, the same code as mode 0 and as a mode past
// the end.
const uint32_t VideoDMAFields::g_readSequenceLookUp[kReadLineModes] = {0, 1, 2, 0, 0, 0};
// Entry 0 is 1 here, not 0 as in the sequence tables, so a still mode past the end also yields
// code 1.
const uint32_t VideoDMAFields::g_stillModeLookUp[kStillModes] = {1, 0, 2, 0};

bool VideoDMAFields::isVideoFormatSupported(VideoFormatEnum format)
{
    // The bound is tested first, so a value outside the enumeration never reaches the table.
    return format < kNumberOfVideoFormats && g_videoFormatSupportedLookUp[format] != 0;
}

bool VideoDMAFields::is10BitFormat(VideoFormatEnum format)
{
    return format == kVideoFormatYUV10BitA || format == kVideoFormatYUV10BitB;
}

// The table passed in must have kNumberOfVideoFormats entries, as that is the bound used for the
// lookup. With the default table, format 2 gives 1 << 20 = 0x00100000, and a 10-bit format adds
// 0x00800000. The addition cannot carry because the flag lies outside the family mask.
uint32_t VideoDMAFields::formatBits(const uint32_t* familyTable, VideoFormatEnum format)
{
    const uint32_t family = (entry(familyTable, kNumberOfVideoFormats, format) << kFamilyShift) & kFamilyMask;
    return family + (is10BitFormat(format) ? kTenBit : 0);
}

uint32_t VideoDMAFields::writeSequenceBits(VideoDMALineModeEnum lineMode)
{
    // Line mode 2 gives 2 << 24 = 0x02000000, and mode 3 gives 0.
    return (entry(g_writeSequenceLookUp, kWriteLineModes, lineMode) << kSequenceShift) & kSequenceMask;
}

uint32_t VideoDMAFields::readSequence(uint32_t lineMode)
{
    return entry(g_readSequenceLookUp, kReadLineModes, lineMode);
}

uint32_t VideoDMAFields::readSequenceBits(VideoDMALineModeEnum lineMode)
{
    return (readSequence(lineMode) << kSequenceShift) & kSequenceMask;
}

uint32_t VideoDMAFields::stillModeBits(VideoOutputStillModeEnum mode)
{
    // Still mode 0 gives 1 << 27 = 0x08000000, mode 1 gives 0 and mode 2 gives 0x10000000.
    return (entry(g_stillModeLookUp, kStillModes, mode) << kStillShift) & kStillMask;
}

}  // namespace com_velnor_kdt_Quarnheim
