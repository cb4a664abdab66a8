// Conversions between the audio family's floating-point samples and the board's integer sample words.
#pragma once

#include <libkern/OSTypes.h>

// Each converts `count` samples (interleaved channels count one by one); source and destination do not overlap.
// Counts of a whole group (4 for 32-bit and 24-bit, 8 for 16-bit) go through packed instructions, smaller
// counts one sample at a time; the two paths round and limit differently at full scale, as their callers expect.
extern "C" {
void NativeInt32ToFloat32_X86(const SInt32* src, float* dst, unsigned int count);
void SwapInt32ToFloat32_X86(const SInt32* src, float* dst, unsigned int count);
void NativeInt16ToFloat32_X86(const SInt16* src, float* dst, unsigned int count);
void SwapInt16ToFloat32_X86(const SInt16* src, float* dst, unsigned int count);
void Float32ToNativeInt32_X86(const float* src, SInt32* dst, unsigned int count);
void Float32ToSwapInt32_X86(const float* src, SInt32* dst, unsigned int count);
void Float32ToNativeInt16_X86(const float* src, SInt16* dst, unsigned int count);
void Float32ToSwapInt16_X86(const float* src, SInt16* dst, unsigned int count);
// Three little-endian bytes per sample, scaled by 8,388,607 and limited to -8,388,608 .. 8,388,607.
void Float32ToNativeInt24_X86(const float* src, UInt8* dst, unsigned int count);
}
