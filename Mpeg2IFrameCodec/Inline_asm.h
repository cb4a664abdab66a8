// Small helpers used throughout the codec: pointer alignment, bit sizes, aligned allocation and the black fills.
#pragma once

#include <cstddef>
#include <cstdint>

namespace com_velnor_kdt_SDK {

// p rounded up to the next multiple of n, n a power of two.
inline void* AlignPointer(void* p, int n)
{
    auto value = reinterpret_cast<uintptr_t>(p);
    auto mask = static_cast<uintptr_t>(n - 1);
    return reinterpret_cast<void*>((value + mask) & ~mask);
}

// The significant bits of a value, 0 for 0, without a branch: those of 2v + 1 are one more, and 1 for 0.
inline uint32_t SignificantBits(uint32_t value)
{
    return 63 - static_cast<uint32_t>(__builtin_clzll(uint64_t(value) << 1 | 1));
}

// Whether this processor runs the wide kernels (the *Wide.cpp files, built for AVX2 and AVX-512BW); where it
// does not, the codec takes the SSE2 paths, which give the same bits.
bool WideKernelsAvailable();

// Packed 4:2:2 black lines: '2vuy' (0x80 0x10 0x80 0x10; width even), YUYV rounded up to 32 pixels, and
// YUYV with transparent alpha (16 pixels per step; a remainder of the width stays unwritten).
void MakeBlackYuyv_asm(unsigned char* dst, unsigned int width, unsigned int lines, long pitch);
void MakeBlackYuyv_Fast(unsigned char* dst, unsigned int width, unsigned int lines, long pitch);
void MakeBlackYuyvAlpha_asm(unsigned char* dst, unsigned int width, unsigned int lines, long pitch);

} // namespace com_velnor_kdt_SDK
