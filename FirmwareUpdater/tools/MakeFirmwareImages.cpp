// Writes a carried firmware image with its storage prefix: hl40_make_firmware_images <tag> <design> <output>.
// The image is a configuration file in the FPGA bitstream layout whose first 9 bytes are the version tag, with
// the usual fields (design, part, date, time, data length), the sync pattern first at offset 139 and
// configuration data after it that never holds the pattern again.
#include "CommandUsage.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kImageSize = 1464897;
constexpr size_t kSyncOffset = 139;
const char* const kPart = "3sd3400afg676";

void field(std::vector<uint8_t>& image, char key, const std::string& text)
{
    image.push_back(uint8_t(key));
    uint16_t length = uint16_t(text.size() + 1);
    image.push_back(uint8_t(length >> 8));
    image.push_back(uint8_t(length));
    image.insert(image.end(), text.begin(), text.end());
    image.push_back(0);
}

std::vector<uint8_t> makeImage(const std::string& tag, const std::string& design)
{
    std::vector<uint8_t> image(tag.begin(), tag.end());
    // The rest of the fixed preamble, then the field count word.
    for (uint8_t byte : {0xF0, 0x00, 0x00, 0x01})
        image.push_back(byte);
    field(image, 'a', design);
    field(image, 'b', kPart);
    field(image, 'c', "2011/08/17");
    field(image, 'd', "10:24:00");
    image.push_back('e');
    size_t lengthAt = image.size();
    image.resize(image.size() + 4);
    size_t dataStart = image.size();
    if (dataStart > kSyncOffset)
        return {};
    // Dummy words up to the sync pattern, as the tools pad it.
    image.resize(kSyncOffset, 0xFF);
    for (uint8_t byte : {0xFF, 0xFF, 0xAA, 0x99})
        image.push_back(byte);
    uint32_t state = 0x2545F491u ^ uint32_t(design.size());
    while (image.size() < kImageSize) {
        state = state * 1664525u + 1013904223u;
        image.push_back(uint8_t((state >> 24) % 0xFF));  // never 0xFF: the pattern cannot come back
    }
    uint32_t dataLength = uint32_t(image.size() - dataStart);
    for (int i = 0; i < 4; ++i)
        image[lengthAt + size_t(i)] = uint8_t(dataLength >> (24 - 8 * i));
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    const CommandUsage usage(argv[0], "<9-character tag> <design> <output>");
    if (CommandUsage::asked(argc, argv))
        return usage.help();
    if (argc != 4 || std::strlen(argv[1]) != 9)
        return usage.wrong();
    std::vector<uint8_t> image = makeImage(argv[1], argv[2]);
    if (image.size() != kImageSize) {
        std::fprintf(stderr, "%s: the header does not fit before the sync pattern\n", usage.name().c_str());
        return 1;
    }
    uint8_t prefix[16] = {};
    for (int i = 0; i < 4; ++i)
        prefix[i] = uint8_t(kImageSize >> (8 * i));
    FILE* out = std::fopen(argv[3], "wb");
    if (!out || std::fwrite(prefix, 1, 16, out) != 16 || std::fwrite(image.data(), 1, image.size(), out) != image.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", usage.name().c_str(), argv[3]);
        return 1;
    }
    return 0;
}
