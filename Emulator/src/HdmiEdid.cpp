// Contents of the HDMI input's EDID EEPROM: the box's EDID encoded from its fields, an older variant, or blank.
#include "Emulator/HdmiEdid.h"

#include <cstring>

namespace Emulator {

namespace {

// One video mode as appendTiming encodes it. Active and blanking sizes must stay below 4096,
// horizontal sync values below 1024 and vertical ones below 64, the widths of their descriptor
// fields.
struct Timing {
    int clock;  // in 10 kHz
    int hActive, hBlank, vActive, vBlank, hSyncOffset, hSyncWidth, vSyncOffset, vSyncWidth;
    int widthMm = 0, heightMm = 0;
    uint8_t flags = 0x18;  // digital separate sync
};

// Packs the 18-byte detailed timing descriptor: low bytes first, with the high bits of
// neighbouring values sharing a byte. For 1920 (0x780) active and 280 (0x118) blanking it writes
// 0x80, 0x18, 0x71.
void appendTiming(std::vector<uint8_t>& bytes, const Timing& t)
{
    const uint8_t descriptor[18] = {
        uint8_t(t.clock), uint8_t(t.clock >> 8), uint8_t(t.hActive), uint8_t(t.hBlank),
        uint8_t((t.hActive >> 8) << 4 | t.hBlank >> 8), uint8_t(t.vActive), uint8_t(t.vBlank),
        uint8_t((t.vActive >> 8) << 4 | t.vBlank >> 8), uint8_t(t.hSyncOffset), uint8_t(t.hSyncWidth),
        uint8_t((t.vSyncOffset & 0xF) << 4 | (t.vSyncWidth & 0xF)),
        uint8_t((t.hSyncOffset >> 8) << 6 | (t.hSyncWidth >> 8) << 4 | (t.vSyncOffset >> 4) << 2 | t.vSyncWidth >> 4),
        uint8_t(t.widthMm), uint8_t(t.heightMm), uint8_t((t.widthMm >> 8) << 4 | t.heightMm >> 8), 0, 0, t.flags,
    };
    bytes.insert(bytes.end(), descriptor, descriptor + 18);
}

// Pads the block from `start` to 127 bytes and adds the byte that makes all 128 sum to 0 modulo
// 256. Content beyond 127 bytes would be cut off by the resize.
void closeBlock(std::vector<uint8_t>& bytes, size_t start)
{
    bytes.resize(start + 127, 0);
    uint8_t sum = 0;
    for (size_t i = start; i < start + 127; ++i)
        sum += bytes[i];
    bytes.push_back(uint8_t(0 - sum));
}

// Vertical values are per field, hence 540 lines; bit 7 of the flags marks the mode as interlaced.
const Timing k1080i = {7425, 1920, 280, 540, 22, 88, 44, 2, 5, 0, 0, 0x9E};
const Timing k480p = {2700, 720, 138, 480, 45, 16, 62, 9, 6};
const Timing k720p60 = {7425, 1280, 370, 720, 30, 110, 40, 5, 5, 0, 0, 0x1E};
// Differs from the next timing only in image size, 320x240 against 320x180, which is what conveys
// the aspect ratio.
const Timing k576p4x3 = {2700, 720, 144, 576, 49, 12, 64, 5, 5, 320, 240};
const Timing k576p16x9 = {2700, 720, 144, 576, 49, 12, 64, 5, 5, 320, 180};
const Timing k720p50 = {7425, 1280, 700, 720, 30, 440, 40, 5, 5, 0, 0, 0x1E};

std::vector<uint8_t> edid(uint8_t serial, const char* name)
{
    // Five bits per letter with A as 1, stored high byte first: 0x598E becomes 0x59, 0x8E.
    const uint16_t maker = 22 << 10 | 12 << 5 | 14;  // "VLN"
    std::vector<uint8_t> b = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, uint8_t(maker >> 8), uint8_t(maker),
                              0x05, 0x80, serial, serial, serial, serial, 0, 2008 - 1990, 1, 3,
                              0x80, 0, 0, 120, 0x0A, 0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54,
                              0, 0, 0};
    b.insert(b.end(), 16, 0x01);  // no standard timings
    appendTiming(b, k1080i);
    appendTiming(b, k480p);
    uint8_t nameDescriptor[18] = {0, 0, 0, 0xFC, 0};
    std::memset(nameDescriptor + 5, 0x20, 13);
    const size_t length = std::strlen(name);
    // The name may have at most 12 characters, because the newline after it must still fit in the
    // 13 text bytes; spaces fill the rest.
    std::memcpy(nameDescriptor + 5, name, length);
    nameDescriptor[5 + length] = 0x0A;
    b.insert(b.end(), nameDescriptor, nameDescriptor + 18);
    // Range limits: 23 to 61 Hz vertical, 14 to 46 kHz horizontal, and a pixel clock up to 8 x 10
    // MHz, enough for the 74.25 MHz modes.
    const uint8_t limits[18] = {0, 0, 0, 0xFD, 0, 23, 61, 14, 46, 8, 0, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    b.insert(b.end(), limits, limits + 18);
    b.push_back(1);  // one extension block
    closeBlock(b, 0);
    // The third byte is the offset of the first detailed timing and equals the size of this array,
    // so it must change with the data blocks. The low five bits of each data block's first byte
    // give its length: 0x4F announces 15 video codes.
    const uint8_t cea[] = {
        0x02, 0x03, 34, 0x70,                                                  // revision 3, audio, 4:4:4, 4:2:2
        0x4F, 2, 3, 4, 5, 6, 7, 17, 18, 19, 20, 21, 22, 32, 33, 34,            // video data block
        0x23, 0x0F, 0x07, 0x04,                                                // 8-channel PCM, 32-48 kHz, 24 bits
        0x83, 0x7F, 0x00, 0x00,                                                // speaker allocation
        0x65, 0x03, 0x0C, 0x00, 0x10, 0x00,                                    // HDMI, physical address 1.0.0.0
    };
    b.insert(b.end(), cea, cea + sizeof(cea));
    // Five descriptors take 90 bytes after the 34 above, leaving three bytes of padding before the
    // checksum.
    for (const Timing* timing : {&k480p, &k720p60, &k576p4x3, &k576p16x9, &k720p50})
        appendTiming(b, *timing);
    closeBlock(b, 128);
    return b;
}

}  // namespace

std::vector<uint8_t> makeHdmiInputEdid(HdmiEdidState state)
{
    switch (state) {
    case HdmiEdidState::Blank:
        // All 0xFF, as an erased EEPROM reads, without the EDID header or a valid checksum.
        return std::vector<uint8_t>(256, 0xFF);
    case HdmiEdidState::Older:
        return edid(0x02, "HL40");
    case HdmiEdidState::Current:
        break;
    }
    return edid(0x01, "HL40a");
}

}  // namespace Emulator
