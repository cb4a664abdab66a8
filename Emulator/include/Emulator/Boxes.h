// The presets that HL40_BOXES names, and the boxes of a machine made from such a list.
#pragma once

#include "Emulator/Box.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Emulator {

// The configuration of the `index`-th box of a list made from a preset: "standard" (HL40, supported firmware,
// 64 MB), "codec" (codec fitted, 128 MB), "rack" (rack-unit edition), "light" (light edition), "safe" (firmware
// the full driver does not support). None for an unknown name (and for "none", which stands for no box).
std::optional<BoxConfig> presetConfig(std::string_view preset, int index);

struct BoxList {
    std::vector<std::unique_ptr<Box>> boxes;
    std::string error;  // set, with no boxes, when the list or a box's files are unusable
};

// Boxes from a comma-separated list of presets ("standard,codec"); "none" alone gives no box. With a storage
// directory, each box keeps its flash and EEPROM in files there named after its position and preset.
BoxList createBoxes(std::string_view presets, const std::string& storageDir = {});

// The boxes that HL40_BOXES names (default "standard"), kept under HL40_BOX_DIR when that is set.
BoxList createBoxesFromEnvironment();

}  // namespace Emulator
