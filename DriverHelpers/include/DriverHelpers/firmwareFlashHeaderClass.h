// In-memory image of the 255-byte flash header that records which firmware was programmed, when and by whom.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace com_velnor_kdt_DriverHelpers {

class firmwareFlashHeaderClass {
public:
    static constexpr size_t kHeaderSize = 255;
    // A format-0 header ends after its first checksum; a format-1 header uses all 255 bytes.
    static constexpr size_t kFormat0HeaderSize = 68;

    firmwareFlashHeaderClass();
    virtual ~firmwareFlashHeaderClass() = default;

    // The image byte for byte as stored in the flash.
    uint8_t* getBytes() { return m_header; }
    const uint8_t* getBytes() const { return m_header; }

    // False (and the image reset to a blank format-1 header) when the image is not a valid header.
    bool validate();

    uint16_t getNumberOfProgrammation() const;
    bool isProgrammedBySoftware() const;
    uint32_t getVersion() const;
    uint32_t getBuild() const;
    uint32_t getTrack() const;
    uint32_t getProgrammationYear() const;
    uint32_t getProgrammationMonth() const;
    uint32_t getProgrammationDay() const;

    // Stamps one programming. versionText must hold 6 characters and trackText 3.
    void update(uint64_t day, uint64_t month, uint64_t year, const char* versionText, const char* trackText,
                const char* softwareText);

private:
    bool _isCheckSumValid() const;
    static uint8_t _convertCharToInt(uint8_t character);

    bool isFormat1() const;
    uint32_t digit(size_t offset) const;
    void clear(size_t first, size_t last);
    void resetToBlank();

    uint8_t m_header[kHeaderSize];
};

}  // namespace com_velnor_kdt_DriverHelpers
