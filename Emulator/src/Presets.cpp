// The presets of HL40_BOXES and the boxes made from a list of them.
#include "Emulator/Boxes.h"

#include "Emulator/EepromImage.h"
#include "Emulator/FirmwareImage.h"

#include <Machine/Environment.h>

#include <cstdio>
#include <cstdlib>

namespace Emulator {

namespace {

// Turns a comma-separated list of preset names into boxes. createBoxesFromEnvironment() reads the
// list and the storage directory, split() cuts the list into names, presetConfig() fills a
// configuration from the matching table row, and createBoxes() builds a box from each. The first
// failure discards the boxes already made, so a caller gets the full list or none.
struct Preset {
    const char* name;
    uint8_t boardKind;
    bool codec;
    uint32_t memoryBytes;
    const char* model;
    FirmwareVersion firmware;
    std::optional<FirmwareVersion> runningBeforeFlash;
};

constexpr Preset kPresets[] = {
    {"standard", 0, false, 0x4000000, "HL40", kSupportedFirmware, {}},
    {"codec", 0, true, 0x8000000, "HL40 ZYN", kSupportedFirmware, {}},
    {"rack", 1, false, 0x4000000, "HL40 WX", kSupportedFirmware, {}},
    {"light", 2, false, 0x4000000, "HL40 QE", kSupportedFirmware, {}},
    {"safe", 0, false, 0x4000000, "HL40", kUnsupportedFirmware, {}},
    // Updated, not yet power-cycled: the flash holds a newer build than the FPGA runs.
    {"newer", 0, false, 0x4000000, "HL40", kNewerFirmware, kSupportedFirmware},
};

std::string_view trim(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// The views point into `list`, so its text must outlive them. An empty list gives one empty name,
// not zero names.
std::vector<std::string_view> split(std::string_view list)
{
    std::vector<std::string_view> names;
    for (size_t start = 0;;) {
        size_t comma = list.find(',', start);
        // For "codec, rack" the first pass takes 5 characters from 0, and the second starts at 6
        // and trims " rack". With no comma left the count is huge, and substr cuts it to the end
        // of the text.
        names.push_back(trim(list.substr(start, comma - start)));
        if (comma == std::string_view::npos)
            return names;
        start = comma + 1;
    }
}

}  // namespace

std::optional<BoxConfig> presetConfig(std::string_view name, int index)
{
    for (const Preset& preset : kPresets) {
        if (name != preset.name)
            continue;
        BoxConfig config;
        config.name = "box" + std::to_string(index) + "-" + preset.name;
        config.boardKind = preset.boardKind;
        config.codec = preset.codec;
        config.memoryBytes = preset.memoryBytes;
        config.runningBeforeFlash = preset.runningBeforeFlash;
        config.flash = makeFlashContents(preset.firmware);
        char serial[16];
        // Index 0 gives "H4000001". Even a ten-digit number fits the 16 bytes with its terminator.
        snprintf(serial, sizeof serial, "H4%06d", index + 1);
        config.eeprom = makeEepromImage({.model = preset.model, .serial = serial});
        return config;
    }
    return std::nullopt;
}

BoxList createBoxes(std::string_view presets, const std::string& storageDir)
{
    BoxList list;
    std::vector<std::string_view> names = split(presets);
    // "none" counts only when it stands alone; within a longer list it is reported as unknown.
    if (names.size() == 1 && names[0] == "none")
        return list;
    for (size_t i = 0; i < names.size(); ++i) {
        // The position in the list goes into the name and serial, so "codec,codec" gives
        // box0-codec and box1-codec with different serials.
        std::optional<BoxConfig> config = presetConfig(names[i], int(i));
        if (!config) {
            list.boxes.clear();
            list.error = "HL40_BOXES: unknown box preset \"" + std::string(names[i]) +
                "\" (known: standard, codec, rack, light, safe, newer, none)";
            return list;
        }
        config->storageDir = storageDir;
        std::unique_ptr<Box> box = Box::create(*config, list.error);
        if (!box) {
            list.boxes.clear();
            return list;
        }
        list.boxes.push_back(std::move(box));
    }
    return list;
}

BoxList createBoxesFromEnvironment()
{
    const char* presets = Machine::userEnvironment("HL40_BOXES");
    const char* storageDir = Machine::userEnvironment("HL40_BOX_DIR");
    // An unset or empty list means one standard box. The directory needs its own null check
    // because a std::string cannot be built from a null pointer.
    return createBoxes(presets && *presets ? presets : "standard", storageDir ? storageDir : "");
}

}  // namespace Emulator
