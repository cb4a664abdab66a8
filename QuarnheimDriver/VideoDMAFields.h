// The pixel-format, sequence and still-mode fields that the video DMA engines and the scaler place in their
// control registers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <DriverHelpers/ControllerTypes.h>
#include <DriverHelpers/VideoStandards.h>

namespace com_velnor_kdt_Quarnheim {

class VideoDMAFields {
public:
    static constexpr size_t kWriteLineModes = 4;
    static constexpr size_t kReadLineModes = 6;
    static constexpr size_t kStillModes = 4;

    // Indexed by VideoFormatEnum: formats 0-3 supported, RGB not.
    static const uint8_t g_videoFormatSupportedLookUp[com_velnor_kdt_DriverHelpers::kNumberOfVideoFormats];
    // Packing family of each format, for bits 20-22.
    static const uint32_t g_vidformatLookUp[com_velnor_kdt_DriverHelpers::kNumberOfVideoFormats];
    static const uint32_t g_writeSequenceLookUp[kWriteLineModes];
    static const uint32_t g_readSequenceLookUp[kReadLineModes];
    static const uint32_t g_stillModeLookUp[kStillModes];

    // False for RGB and for any value outside the enumeration.
    static bool isVideoFormatSupported(com_velnor_kdt_DriverHelpers::VideoFormatEnum format);
    // Bits 20-23: the packing family of `familyTable` (an engine's or the scaler's) and the 10-bit flag.
    static uint32_t formatBits(const uint32_t* familyTable, com_velnor_kdt_DriverHelpers::VideoFormatEnum format);
    static uint32_t formatBits(com_velnor_kdt_DriverHelpers::VideoFormatEnum format)
    {
        return formatBits(g_vidformatLookUp, format);
    }
    // Bits 24-25 of a write or read command. Line modes beyond a table are played like 0.
    static uint32_t writeSequenceBits(com_velnor_kdt_DriverHelpers::VideoDMALineModeEnum lineMode);
    static uint32_t readSequenceBits(com_velnor_kdt_DriverHelpers::VideoDMALineModeEnum lineMode);
    // The read sequence code itself (0-2), which the scaler places in bits 16-17.
    static uint32_t readSequence(uint32_t lineMode);
    // Bits 27-28 of a read engine's control register.
    static uint32_t stillModeBits(com_velnor_kdt_DriverHelpers::VideoOutputStillModeEnum mode);
    static bool is10BitFormat(com_velnor_kdt_DriverHelpers::VideoFormatEnum format);
};

}  // namespace com_velnor_kdt_Quarnheim
