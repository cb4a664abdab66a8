// The host's 8-bit 4:2:2 frames ("uyvy", "uyv7": per pixel pair Cb, Y0, Cr, Y1) into BGRA for the preview.
#pragma once

#include <cstdint>
#include <vector>

// One line into BGRA: output pixel i from source pixel columns[i] (nearest), in fixed point with the 709 matrix or
// the 601 one; eight pixels at a time where the processor has SSE2.
void uyvyToBGRA(const uint8_t* line, const std::vector<int32_t>& columns, uint8_t* bgra, bool rec709);
// The source column of each of `width` output columns over `sourceWidth` source columns.
std::vector<int32_t> nearestColumns(int32_t width, int32_t sourceWidth);
