// The forward transform's wide-register kernels, in an AVX2 and an AVX-512BW form, used at the level KernelLevel()
// allows; each gives the same bits as the SSE2 path it replaces.
#pragma once

#include <cstdint>

namespace com_velnor_kdt_SDK {

struct CIntraDctMpeg2Const_sse;

// Two 8x8 blocks through the transform, scan reorder and magnitude/sign split at once: block b reads 8 rows of 8
// pixels from src[b] (stride apart) and writes its coefficients in scan order to scan[b] (DC signed, AC as
// magnitudes), 64 sign bytes to sign[b], and its largest AC magnitude to largest[b], as ScanAbsSign does.
// scanOrder is one of the two standard scans (the AVX2 form holds its shuffles for those).
void FDctScanPairAvx2(const CIntraDctMpeg2Const_sse& constants, const uint8_t* const src[2], uint32_t stride,
                      const uint8_t* scanOrder, bool keepDcSign, int16_t* const scan[2], uint8_t* const sign[2],
                      int32_t largest[2]);
void FDctScanPairAvx512(const CIntraDctMpeg2Const_sse& constants, const uint8_t* const src[2], uint32_t stride,
                        const uint8_t* scanOrder, bool keepDcSign, int16_t* const scan[2], uint8_t* const sign[2],
                        int32_t largest[2]);

// Scan reorder and magnitude/sign split of one block in one step: coef (natural order) to scan (DC signed,
// AC as magnitudes; may be coef itself) and 64 sign bytes. keepDcSign: the DC lane keeps its sign and stays
// out of the maximum. Returns the largest AC magnitude as a signed 16-bit maximum (0 at least).
int32_t ScanAbsSignAvx2(const int16_t* coef, const uint8_t* scanOrder, bool keepDcSign, int16_t* scan,
                        uint8_t* sign);
int32_t ScanAbsSignAvx512(const int16_t* coef, const uint8_t* scanOrder, bool keepDcSign, int16_t* scan,
                          uint8_t* sign);

} // namespace com_velnor_kdt_SDK
