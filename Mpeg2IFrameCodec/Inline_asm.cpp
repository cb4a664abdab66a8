// The kernel level of this processor, and black fills of packed 4:2:2 lines with and without alpha.
#include "Inline_asm.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace com_velnor_kdt_SDK {

namespace {

SimdLevel ProcessorLevel()
{
    if (!__builtin_cpu_supports("avx2"))
        return SimdLevel::Sse2;
    return __builtin_cpu_supports("avx512bw") ? SimdLevel::Avx512 : SimdLevel::Avx2;
}

// The level HL40_MPEG2I_SIMD asks for; any other value (or none) asks for no limit.
SimdLevel RequestedLevel()
{
    const char* requested = std::getenv("HL40_MPEG2I_SIMD");
    if (requested == nullptr)
        return SimdLevel::Avx512;
    if (std::strcmp(requested, "sse2") == 0)
        return SimdLevel::Sse2;
    return std::strcmp(requested, "avx2") == 0 ? SimdLevel::Avx2 : SimdLevel::Avx512;
}

} // namespace

SimdLevel KernelLevel()
{
    static const SimdLevel level = std::min(ProcessorLevel(), RequestedLevel());
    return level;
}

void MakeBlackYuyv_asm(unsigned char* dst, unsigned int width, unsigned int lines, long pitch)
{
    const uint32_t black = 0x10801080u; // bytes 0x80 0x10 0x80 0x10 in memory order
    for (unsigned int line = 0; line < lines; ++line, dst += pitch) {
        for (unsigned int pair = 0; pair < width / 2; ++pair)
            std::memcpy(dst + 4 * pair, &black, 4);
    }
}

void MakeBlackYuyv_Fast(unsigned char* dst, unsigned int width, unsigned int lines, long pitch)
{
    const __m128i black = _mm_set1_epi32(static_cast<int>(0x80108010u));
    for (unsigned int line = 0; line < lines; ++line, dst += pitch) {
        auto* out = reinterpret_cast<__m128i*>(dst);
        for (unsigned int step = 0; step < (width + 31) / 32; ++step, out += 4) {
            _mm_stream_si128(out, black);
            _mm_stream_si128(out + 1, black);
            _mm_stream_si128(out + 2, black);
            _mm_stream_si128(out + 3, black);
        }
    }
    _mm_sfence();
}

void MakeBlackYuyvAlpha_asm(unsigned char* dst, unsigned int width, unsigned int lines, long pitch)
{
    // Three stores per 16 pixels: 8 pixels; 8 alpha bytes and 4 pixels; 4 pixels and 8 alpha bytes.
    const __m128i pixels = _mm_set1_epi32(static_cast<int>(0x80108010u));
    const __m128i alphaThenPixels = _mm_set_epi32(static_cast<int>(0x80108010u), static_cast<int>(0x80108010u), 0, 0);
    const __m128i pixelsThenAlpha = _mm_set_epi32(0, 0, static_cast<int>(0x80108010u), static_cast<int>(0x80108010u));
    for (unsigned int line = 0; line < lines; ++line, dst += pitch) {
        auto* out = reinterpret_cast<__m128i*>(dst);
        for (unsigned int step = 0; step < width / 16; ++step, out += 3) {
            _mm_stream_si128(out, pixels);
            _mm_stream_si128(out + 1, alphaThenPixels);
            _mm_stream_si128(out + 2, pixelsThenAlpha);
        }
    }
    _mm_sfence();
}

} // namespace com_velnor_kdt_SDK
