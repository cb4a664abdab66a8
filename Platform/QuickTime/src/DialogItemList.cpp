/*
 * Turns the big-endian bytes of an item list into item records in one forward pass. The remaining
 * size is checked before each read, so a wrong count or length ends in false.
 */
#include "DialogItemList.h"

namespace QuickTimeLayer {

namespace {

constexpr int kResourceControl = 7, kDisabled = 128;

int16_t big16(const uint8_t* p) { return static_cast<int16_t>(p[0] << 8 | p[1]); }

}  // namespace

bool parseDialogItems(const uint8_t* bytes, size_t size, std::vector<DialogItemSpec>& items)
{
    if (!bytes || size < 2)
        return false;
    // The stored value is signed: 0xFFFF reads as -1 and gives 0 items, which is a valid empty
    // list.
    int count = big16(bytes) + 1;
    size_t at = 2;
    for (int i = 0; i < count; ++i) {
        if (size - at < 14)
            return false;
        DialogItemSpec item;
        item.box = Rect{big16(bytes + at + 4), big16(bytes + at + 6), big16(bytes + at + 8), big16(bytes + at + 10)};
        item.type = bytes[at + 12];
        size_t length = bytes[at + 13];
        at += 14;
        if (size - at < length)
            return false;
        if ((item.type & ~kDisabled) == kResourceControl) {
            if (length != 2)
                return false;
            item.resourceId = big16(bytes + at);
        } else {
            item.text.assign(reinterpret_cast<const char*>(bytes + at), length);
        }
        // Odd data is followed by a pad byte, so 5 bytes of text advance the position by 6.
        at += length + (length & 1);
        if (at > size)
            return false;
        items.push_back(item);
    }
    return true;
}

}  // namespace QuickTimeLayer
