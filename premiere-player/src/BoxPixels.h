// The box's 8-bit 4:2:2 packing of the modes the player plays (format 2): per pixel pair Y0, Cb, Y1, Cr. The host
// converts into U Y V Y ("uyvy", "uyv7"); frame buffers hold the box's order once filled.
#pragma once

#include <cstdint>
#include <vector>

// U Y V Y pairs into the box's order, in place.
void reorderToBoxPacking(uint8_t* pixels, int32_t rowBytes, int32_t width, int32_t height);
// One line of the box's packing into BGRA: output pixel i from source pixel columns[i] (nearest), in 8.8 fixed
// point with the 709 matrix or the 601 one.
void boxPackingToBGRA(const uint8_t* line, const std::vector<int32_t>& columns, uint8_t* bgra, bool rec709);
// The source column of each of `width` output columns over `sourceWidth` source columns.
std::vector<int32_t> nearestColumns(int32_t width, int32_t sourceWidth);
