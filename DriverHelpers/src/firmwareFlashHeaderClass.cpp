// Validation, field decoding and programming stamps of the flash header (a storage format shared with the factory).
#include <DriverHelpers/firmwareFlashHeaderClass.h>

#include <stdio.h>
#include <string.h>

namespace com_velnor_kdt_DriverHelpers {

namespace {

// Works on a flash header held as raw bytes in m_header. Validation accepts a header only if its
// checksums, magic, revision and format marker agree, and otherwise replaces it with a blank
// format 1 header. The getters decode text digits and counters straight from the bytes, so they
// are meaningful after validate or update. An update raises the programming count, rewrites the
// text fields and computes the checksums last.
constexpr uint8_t kMagicLow = 0x1D;  // 0xFC1D, little-endian
constexpr uint8_t kMagicHigh = 0xFC;
constexpr uint8_t kFormat0Marker = 0x44;
constexpr uint8_t kFormat1Marker = 0xFF;
constexpr uint8_t kRevision = 1;

// These are byte positions in the stored header, so changing one breaks headers already written.
// Names ending in Size are lengths, not positions.
enum Offset : size_t {
    kMagic = 0,
    kFormatMarker = 2,
    kRevisionOffset = 3,
    kFormat = 4,
    kProgrammingCount = 8,
    kDate = 10,
    kDateSize = 11,
    kVersionText = 30,
    kVersionTextSize = 6,
    kSoftwareText = 55,
    kSoftwareTextSize = 11,
    kProgrammedBySoftware = 66,
    kChecksum1 = 67,
    kTrackText = 68,
    kTrackTextSize = 3,
    kChecksum2 = 254,
};

// The byte that makes bytes first..checksum add up to 0 modulo 256.
uint8_t checksumOver(const uint8_t* header, size_t first, size_t checksum)
{
    uint8_t sum = 0;
    for (size_t i = first; i < checksum; ++i) {
        sum = static_cast<uint8_t>(sum + header[i]);
    }
    // For the two bytes 0x1D and 0xFC the sum wraps to 0x19 and the result is 0xE7, which brings
    // the total to 0x100.
    return static_cast<uint8_t>(-sum);
}

}  // namespace

firmwareFlashHeaderClass::firmwareFlashHeaderClass()
{
    memset(m_header, 0, sizeof(m_header));
}

bool firmwareFlashHeaderClass::isFormat1() const
{
    return m_header[kFormat] == 1;
}

bool firmwareFlashHeaderClass::_isCheckSumValid() const
{
    if (checksumOver(m_header, 0, kChecksum1) != m_header[kChecksum1]) {
        return false;
    }
    // The second checksum covers bytes 68 to 253 and is tested only for format 1; in format 0 that
    // area is ignored.
    return !isFormat1() || checksumOver(m_header, kTrackText, kChecksum2) == m_header[kChecksum2];
}

// Failure has a side effect: the stored bytes are lost, the getters then return 0, and the next
// update counts from 1.
bool firmwareFlashHeaderClass::validate()
{
    const bool formatMatchesMarker = (m_header[kFormat] == 0 && m_header[kFormatMarker] == kFormat0Marker) ||
                                     (m_header[kFormat] == 1 && m_header[kFormatMarker] == kFormat1Marker);
    if (_isCheckSumValid() && m_header[kMagic] == kMagicLow && m_header[kMagic + 1] == kMagicHigh &&
        m_header[kRevisionOffset] == kRevision && formatMatchesMarker) {
        return true;
    }
    resetToBlank();
    return false;
}

// The checksums stay 0: the next update fills them in.
void firmwareFlashHeaderClass::resetToBlank()
{
    // The blank header does not pass validate until an update has run: its bytes sum to 0x1A
    // modulo 256, so the checksum would have to be 0xE6, not 0.
    memset(m_header, 0, sizeof(m_header));
    m_header[kMagic] = kMagicLow;
    m_header[kMagic + 1] = kMagicHigh;
    m_header[kFormatMarker] = kFormat1Marker;
    m_header[kRevisionOffset] = kRevision;
    m_header[kFormat] = 1;
}

// A character that is no hexadecimal digit counts as 0, so blank text decodes to 0 rather than to
// an error.
uint8_t firmwareFlashHeaderClass::_convertCharToInt(uint8_t character)
{
    if (character >= '0' && character <= '9') {
        return character - '0';
    }
    if (character >= 'A' && character <= 'F') {
        return character - 'A' + 10;
    }
    if (character >= 'a' && character <= 'f') {
        return character - 'a' + 10;
    }
    return 0;
}

uint32_t firmwareFlashHeaderClass::digit(size_t offset) const
{
    return _convertCharToInt(m_header[offset]);
}

uint16_t firmwareFlashHeaderClass::getNumberOfProgrammation() const
{
    return static_cast<uint16_t>(m_header[kProgrammingCount] | (m_header[kProgrammingCount + 1] << 8));
}

bool firmwareFlashHeaderClass::isProgrammedBySoftware() const
{
    return m_header[kProgrammedBySoftware] == 1;
}

uint32_t firmwareFlashHeaderClass::getVersion() const
{
    // The two digits are hexadecimal: the characters '2' and '4' give 0x24, or 36. Bytes 30 and 33
    // of the version text are skipped by the decoding.
    return digit(31) * 16 + digit(32);
}

uint32_t firmwareFlashHeaderClass::getBuild() const
{
    return digit(34) * 16 + digit(35);
}

uint32_t firmwareFlashHeaderClass::getTrack() const
{
    return isFormat1() ? digit(69) * 16 + digit(70) : 0;
}

uint32_t firmwareFlashHeaderClass::getProgrammationYear() const
{
    // The date text is laid out as 2011-03-07 from byte 10, so the dashes fall on bytes 14 and 17,
    // which the month and day getters step over.
    return digit(10) * 1000 + digit(11) * 100 + digit(12) * 10 + digit(13);
}

uint32_t firmwareFlashHeaderClass::getProgrammationMonth() const
{
    return digit(15) * 10 + digit(16);
}

uint32_t firmwareFlashHeaderClass::getProgrammationDay() const
{
    return digit(18) * 10 + digit(19);
}

// Both ends are inclusive, so clear(36, 36) zeroes one byte.
void firmwareFlashHeaderClass::clear(size_t first, size_t last)
{
    memset(m_header + first, 0, last - first + 1);
}

void firmwareFlashHeaderClass::update(uint64_t day, uint64_t month, uint64_t year, const char* versionText,
                                      const char* trackText, const char* softwareText)
{
    // The 16-bit count wraps from 65535 to 0.
    const uint16_t count = static_cast<uint16_t>(getNumberOfProgrammation() + 1);
    m_header[kProgrammingCount] = static_cast<uint8_t>(count);
    m_header[kProgrammingCount + 1] = static_cast<uint8_t>(count >> 8);

    // A date with a four-digit year takes ten characters plus the terminator, exactly kDateSize.
    snprintf(reinterpret_cast<char*>(m_header + kDate), kDateSize, "%lld-%02lld-%02lld", static_cast<long long>(year),
             static_cast<long long>(month), static_cast<long long>(day));

    clear(21, 29);
    // Six bytes are copied whatever the text holds, so versionText must be at least that long;
    // trackText likewise needs three.
    memcpy(m_header + kVersionText, versionText, kVersionTextSize);
    clear(36, 36);
    clear(37, 47);
    clear(48, 54);

    clear(kSoftwareText, kSoftwareText + kSoftwareTextSize - 1);
    // Shorter text is padded by the zeros just written; text of 11 characters or more fills the
    // field with no terminator.
    memcpy(m_header + kSoftwareText, softwareText, strnlen(softwareText, kSoftwareTextSize));

    m_header[kProgrammedBySoftware] = 1;
    // This must follow the last change to bytes 0 to 66, or the sum would be out of date.
    m_header[kChecksum1] = checksumOver(m_header, 0, kChecksum1);

    if (isFormat1()) {
        clear(72, 253);
        memcpy(m_header + kTrackText, trackText, kTrackTextSize);
        m_header[kChecksum2] = checksumOver(m_header, kTrackText, kChecksum2);
    }
}

}  // namespace com_velnor_kdt_DriverHelpers
