// Item lists in the 'DITL' resource's form, read from bytes that come from files (component resources).
#pragma once

#include <QuickTime/ToolboxTypes.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QuickTimeLayer {

struct DialogItemSpec {
    int16_t type = 0;  // with kItemDisableBit
    Rect box{};
    std::string text;  // buttons, check boxes, radio buttons, texts
    int16_t resourceId = 0;  // resource controls
};

// The count minus one (16 bits), then per item 4 reserved bytes, its rectangle, its type byte, a length byte and
// that many bytes of data, padded to an even length. False when any item runs past the end.
bool parseDialogItems(const uint8_t* bytes, size_t size, std::vector<DialogItemSpec>& items);

}  // namespace QuickTimeLayer
