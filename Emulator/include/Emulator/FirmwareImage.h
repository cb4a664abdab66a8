// Synthetic FPGA firmware for tests: images as the updater carries them, the flash header, the factory flash,
// and what firmware a flash configures the FPGA with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Emulator {

constexpr size_t kFlashSize = 0x200000;
constexpr uint32_t kFlashHeaderAddress = 0x1FFF00;
constexpr size_t kFlashHeaderSize = 255;
// Where the configuration data's sync word FF FF AA 99 first stands in an image.
constexpr size_t kFirmwareSyncOffset = 139;

struct FirmwareVersion {
    uint8_t version = 0;
    uint8_t build = 0;
    uint8_t track = 0;
    bool operator==(const FirmwareVersion&) const = default;
};

// The firmware the full driver supports, and an older one that leaves a box in safe mode.
constexpr FirmwareVersion kSupportedFirmware{0x24, 0x0A, 0x00};
constexpr FirmwareVersion kUnsupportedFirmware{0x23, 0x05, 0x00};
// A later build of the supported version, as an update would bring it.
constexpr FirmwareVersion kNewerFirmware{0x24, 0x0B, 0x00};

// The 9-character version tag that starts an image: "V24B0AT00".
std::string firmwareTag(FirmwareVersion firmware);

// An image of `size` bytes (at least 256 past the sync word): the tag, bitstream file fields, the sync word at
// kFirmwareSyncOffset, then configuration data that depends on the version and on `seed`.
std::vector<uint8_t> makeFirmwareImage(FirmwareVersion firmware, size_t size = 0x2000, uint32_t seed = 0);

// A valid 255-byte header (format 1) for the firmware: programming count, date "YYYY-MM-DD", version and track
// texts, programmed at the factory or by the update software.
struct FlashHeaderOptions {
    uint16_t programmingCount = 1;
    std::string date = "2011-08-17";
    bool bySoftware = false;
};
std::vector<uint8_t> makeFlashHeader(FirmwareVersion firmware, const FlashHeaderOptions& options = {});

// The 2 MB flash as the factory leaves it: the image from its sync word on at address 0, erased bytes (0xFF),
// and the header at kFlashHeaderAddress.
std::vector<uint8_t> makeFlashContents(FirmwareVersion firmware, size_t imageSize = 0x2000);

// The firmware an FPGA configures from this flash: none unless address 0 holds the sync word and the header is
// valid (magic 0xFC1D, revision 1, format 0 with marker 0x44 or format 1 with marker 0xFF, checksums).
std::optional<FirmwareVersion> firmwareInFlash(std::span<const uint8_t> flash);

}  // namespace Emulator
