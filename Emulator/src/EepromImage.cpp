// Factory EEPROM images and their CRC.
#include "Emulator/EepromImage.h"

#include "EepromCalibration.h"

#include <algorithm>

namespace Emulator {

namespace {

constexpr size_t kRevisionOffset = 4;
constexpr size_t kModelOffset = 12;
constexpr size_t kModelLength = 16;
constexpr size_t kSerialOffset = 212;
constexpr size_t kSerialLength = 8;
constexpr size_t kCodecTimingOffset = 228;
constexpr size_t kCrcOffset = 254;

// Zeroes the whole field first, so nothing of the neutral image shows behind a short text. Longer
// text is cut, and text that fills the field has no terminator.
void putText(std::vector<uint8_t>& image, size_t offset, size_t length, const std::string& text)
{
    std::fill_n(image.begin() + offset, length, 0);
    std::copy_n(text.begin(), std::min(length, text.size()), image.begin() + offset);
}

}  // namespace

// Covers the 127 little-endian words before the stored CRC, so the CRC bytes themselves don't
// count; the image needs at least 254 bytes.
uint16_t eepromCrc(std::span<const uint8_t> image)
{
    uint16_t crc = 0x027B;
    for (size_t i = 0; i < kCrcOffset; i += 2) {
        uint16_t word = uint16_t(image[i] | image[i + 1] << 8);
        uint16_t t = uint16_t((crc << 1) ^ word);
        uint16_t feedback = ((t >> 15) ^ (t >> 14) ^ (t >> 9) ^ (t >> 6)) & 1;
        // Added, not XORed, so it carries when bit 0 of t is set. From 0x027B and a zero word, t
        // is 0x04F6, only bit 6 feeds back, and crc becomes 0x04F7.
        crc = uint16_t(t + feedback);
    }
    return crc;
}

std::vector<uint8_t> makeEepromImage(const EepromOptions& options)
{
    std::vector<uint8_t> image(kNeutralEeprom.begin(), kNeutralEeprom.end());
    image[kRevisionOffset] = 0;
    image[kRevisionOffset + 1] = options.revision;
    putText(image, kModelOffset, kModelLength, options.model);
    putText(image, kSerialOffset, kSerialLength, options.serial);
    image[kCodecTimingOffset] = options.codecTiming;
    // Must follow every field write above, since all those fields lie in the covered range.
    uint16_t crc = eepromCrc(image);
    if (options.badCrc)
        crc ^= 0x0101;
    image[kCrcOffset] = uint8_t(crc);
    image[kCrcOffset + 1] = uint8_t(crc >> 8);
    return image;
}

}  // namespace Emulator
