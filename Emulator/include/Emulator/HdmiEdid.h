// Contents of the HDMI input's EDID EEPROM (I2C 0xA0) for a new box: blank, an older image of the box's EDID,
// or the current one.
#pragma once

#include <cstdint>
#include <vector>

namespace Emulator {

enum class HdmiEdidState {
    Blank,    // all bytes 0xFF: the checksums fail
    Older,    // a valid EDID with another serial number and monitor name
    Current,  // the box's EDID as the drivers keep it
};

// 256 bytes: an EDID 1.3 base block and a CEA-861 revision 3 extension, each with its checksum.
std::vector<uint8_t> makeHdmiInputEdid(HdmiEdidState state);

}  // namespace Emulator
