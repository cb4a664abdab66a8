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

// The instruction sets the codec's kernels come in, lowest first; every level gives the same bits. Avx2 runs the
// *Avx2.cpp kernels (built for AVX2), Avx512 those and the *Avx512.cpp ones (built for AVX2 and AVX-512BW).
enum class SimdLevel { Sse2, Avx2, Avx512 };

// The highest level this processor runs, looked up once. The environment variable HL40_MPEG2I_SIMD ("sse2" or
// "avx2") lowers it: the one way to measure the forms of a processor without AVX-512 on one that has it.
SimdLevel KernelLevel();

// Packed 4:2:2 black lines: '2vuy' (0x80 0x10 0x80 0x10; width even), YUYV rounded up to 32 pixels, and
// YUYV with transparent alpha (16 pixels per step; a remainder of the width stays unwritten).
void MakeBlackYuyv_asm(unsigned char* dst, unsigned int width, unsigned int lines, long pitch);
void MakeBlackYuyv_Fast(unsigned char* dst, unsigned int width, unsigned int lines, long pitch);
void MakeBlackYuyvAlpha_asm(unsigned char* dst, unsigned int width, unsigned int lines, long pitch);

} // namespace com_velnor_kdt_SDK
