// QGF test-pattern files: a 4096-byte header, then rows of 8-pixel groups of 24 bytes (16 bytes of 8-bit
// Y0 Cb Y1 Cr, 8 unused). A file of exactly 6,224,896 bytes holds 1080 rows of 1920 pixels; any other, 720 rows
// of 1280. Pictures go out as '2vuy' (Cb Y0 Cr Y1).
#pragma once

#include <cstddef>
#include <cstdint>

namespace QGFPicture {

constexpr size_t kHeaderBytes = 4096;
constexpr size_t k1080FileBytes = 6224896;
constexpr int kFullWidth = 1920;
constexpr int kFullHeight = 1080;
constexpr size_t kBufferBytes = size_t(kFullWidth) * kFullHeight * 2;

bool is1080(size_t fileBytes);
// The bytes a file of this size needs to fill a frame of width x height.
size_t requiredBytes(size_t fileBytes, int width, int height);
// Every 4-byte group becomes 128, 16, 128, 16.
void clearToBlack(uint8_t* buffer, size_t bytes);
// The file's picture into the buffer for a frame of width x height; the file holds requiredBytes.
void convertTo2vuy(const uint8_t* file, size_t fileBytes, uint8_t* buffer, int width, int height);

}  // namespace QGFPicture
