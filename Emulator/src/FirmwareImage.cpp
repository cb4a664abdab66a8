// Synthetic firmware images, flash headers and factory flash contents, and the firmware a flash holds.
#include "Emulator/FirmwareImage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Emulator {

namespace {

constexpr uint8_t kSyncWord[4] = {0xFF, 0xFF, 0xAA, 0x99};

// Header layout.
constexpr size_t kMagic = 0, kMarker = 2, kRevision = 3, kFormat = 4, kCount = 8, kDate = 10, kVersionText = 30,
                 kBySoftware = 66, kChecksum1 = 67, kTrackText = 68, kChecksum2 = 254;
constexpr uint16_t kMagicValue = 0xFC1D;

// Gives the byte that brings the sum of the range to 0 modulo 256: bytes adding up to 0x1F0 yield
// 0x10. Running it over a range that already includes its checksum therefore returns 0, which is
// how headerIsValid tests it.
uint8_t checksum(std::span<const uint8_t> bytes)
{
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    return uint8_t(-sum);
}

// A character that is no hex digit counts as 0, so parsing cannot fail; callers check the header's
// checksums first.
unsigned hexDigit(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

uint8_t hexByte(std::span<const uint8_t> header, size_t offset)
{
    return uint8_t(hexDigit(header[offset]) * 16 + hexDigit(header[offset + 1]));
}

// Format 0 goes with marker 0x44 and has only the first checksum; format 1 goes with marker 0xFF
// and also needs the second, over bytes 68 to 254. Byte 255 is in neither sum.
bool headerIsValid(std::span<const uint8_t> header)
{
    uint16_t magic = uint16_t(header[kMagic] | header[kMagic + 1] << 8);
    bool formatOk = (header[kFormat] == 0 && header[kMarker] == 0x44) ||
        (header[kFormat] == 1 && header[kMarker] == 0xFF);
    bool sum1 = checksum(header.first(kChecksum1 + 1)) == 0;
    bool sum2 = header[kFormat] != 1 || checksum(header.subspan(kTrackText, kChecksum2 + 1 - kTrackText)) == 0;
    return magic == kMagicValue && header[kRevision] == 1 && formatOk && sum1 && sum2;
}

}  // namespace

// Version 0x12, build 3, track 0x0A give "V12B03T0A". makeFlashHeader splits the tag after six
// characters and firmwareInFlash reads digits at fixed positions, so both depend on the two-digit
// fields.
std::string firmwareTag(FirmwareVersion firmware)
{
    char tag[16];
    snprintf(tag, sizeof tag, "V%02XB%02XT%02X", firmware.version, firmware.build, firmware.track);
    return tag;
}

std::vector<uint8_t> makeFirmwareImage(FirmwareVersion firmware, size_t size, uint32_t seed)
{
    // Leaves room for the sync word and some configuration data, however small the requested size.
    size = std::max(size, kFirmwareSyncOffset + 256);
    std::vector<uint8_t> image(size, 0);
    std::string tag = firmwareTag(firmware);
    std::copy(tag.begin(), tag.end(), image.begin());
    // Bitstream file fields: design name, part, date and time (key letter, length, text), then the data length.
    const char* fields[] = {"hl40_dravo.ncd", "3sd3400afg676", "2011/08/17", "12:00:00"};
    // Skips four bytes after the tag, which stay 0.
    size_t at = tag.size() + 4;
    for (int i = 0; i < 4; ++i) {
        // The stored length counts the terminating zero, which is copied too: the 14-character
        // design name is stored with length 15, high byte first.
        size_t length = strlen(fields[i]) + 1;
        image[at++] = uint8_t('a' + i);
        image[at++] = uint8_t(length >> 8);
        image[at++] = uint8_t(length);
        std::copy_n(fields[i], length, image.begin() + at);
        at += length;
    }
    // Counts from the sync word to the end of the image. The fields up to here take 79 bytes with
    // a nine-character tag and must end before kFirmwareSyncOffset, or the sync word would
    // overwrite them.
    uint32_t dataLength = uint32_t(size - kFirmwareSyncOffset);
    image[at++] = 'e';
    for (int shift = 24; shift >= 0; shift -= 8)
        image[at++] = uint8_t(dataLength >> shift);
    std::copy_n(kSyncWord, 4, image.begin() + kFirmwareSyncOffset);
    // Configuration data: a generator that differs by version and seed, and never repeats the sync word.
    uint32_t state = 0x9E3779B9u ^ seed ^ (uint32_t(firmware.version) << 16 | firmware.build << 8 | firmware.track);
    for (size_t i = kFirmwareSyncOffset + 4; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        // Clearing bit 7 keeps every byte below 0x80, so none can equal a sync word byte.
        image[i] = uint8_t(state >> 24) & 0x7F;
    }
    return image;
}

std::vector<uint8_t> makeFlashHeader(FirmwareVersion firmware, const FlashHeaderOptions& options)
{
    std::vector<uint8_t> header(kFlashHeaderSize, 0);
    header[kMagic] = uint8_t(kMagicValue);
    header[kMagic + 1] = uint8_t(kMagicValue >> 8);
    header[kMarker] = 0xFF;
    header[kRevision] = 1;
    header[kFormat] = 1;
    header[kCount] = uint8_t(options.programmingCount);
    header[kCount + 1] = uint8_t(options.programmingCount >> 8);
    // A longer date is cut to ten characters; a shorter one leaves zeros behind it.
    std::copy_n(options.date.begin(), std::min<size_t>(10, options.date.size()), header.begin() + kDate);
    std::string tag = firmwareTag(firmware);
    std::copy_n(tag.begin(), 6, header.begin() + kVersionText);
    header[kBySoftware] = options.bySoftware ? 1 : 0;
    // Sums bytes 0 to 66, so it has to come after all of them are set. The track text lies beyond
    // this range and is covered by the second checksum.
    header[kChecksum1] = checksum(std::span(header).first(kChecksum1));
    std::copy_n(tag.begin() + 6, 3, header.begin() + kTrackText);
    header[kChecksum2] = checksum(std::span(header).subspan(kTrackText, kChecksum2 - kTrackText));
    return header;
}

std::vector<uint8_t> makeFlashContents(FirmwareVersion firmware, size_t imageSize)
{
    std::vector<uint8_t> flash(kFlashSize, 0xFF);
    std::vector<uint8_t> image = makeFirmwareImage(firmware, imageSize);
    // Flash starts directly at the sync word; the tag and the file fields are left out. The copy
    // has no bound of its own, so the image data must fit in kFlashSize.
    std::copy(image.begin() + kFirmwareSyncOffset, image.end(), flash.begin());
    std::vector<uint8_t> header = makeFlashHeader(firmware);
    // Written last, so the header wins over any image bytes that reach its address.
    std::copy(header.begin(), header.end(), flash.begin() + kFlashHeaderAddress);
    return flash;
}

std::optional<FirmwareVersion> firmwareInFlash(std::span<const uint8_t> flash)
{
    // The size test comes first: it makes the sync word comparison and the header subspan below
    // stay in range.
    if (flash.size() != kFlashSize || !std::equal(kSyncWord, kSyncWord + 4, flash.begin()))
        return std::nullopt;
    std::span<const uint8_t> header = flash.subspan(kFlashHeaderAddress, kFlashHeaderSize);
    if (!headerIsValid(header))
        return std::nullopt;
    FirmwareVersion firmware;
    firmware.version = hexByte(header, kVersionText + 1);
    firmware.build = hexByte(header, kVersionText + 4);
    // Format 0 has no checked track text, so its track is reported as 0.
    firmware.track = header[kFormat] == 1 ? hexByte(header, kTrackText + 1) : 0;
    return firmware;
}

}  // namespace Emulator
