// CoreVideo: reference-counted pixel buffers with a lockable base address, and the time stamps of display links.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <stddef.h>
#include <stdint.h>

typedef uint32_t OSType;
typedef int32_t OSStatus;

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t CVReturn;
typedef uint64_t CVOptionFlags;
typedef uint32_t CVPixelFormatType;
enum {
    kCVReturnSuccess = 0,
    kCVReturnError = -6660,
    kCVReturnInvalidArgument = -6661,
    kCVReturnAllocationFailed = -6662,
    kCVReturnInvalidPixelFormat = -6680,
    kCVReturnInvalidSize = -6681,
};

enum {
    kCVPixelFormatType_422YpCbCr8 = 0x32767579,      // '2vuy': Cb Y0 Cr Y1, 8 bits each
    kCVPixelFormatType_422YpCbCr10 = 0x76323130,     // 'v210': three 10-bit samples in each little-endian word
    kCVPixelFormatType_32ARGB = 0x00000020,
    kCVPixelFormatType_32BGRA = 0x42475241,          // 'BGRA'
};
enum { kCVPixelBufferLock_ReadOnly = 1 };

typedef struct CVSMPTETime {
    int16_t subframes;
    int16_t subframeDivisor;
    uint32_t counter;
    uint32_t type;
    uint32_t flags;
    int16_t hours;
    int16_t minutes;
    int16_t seconds;
    int16_t frames;
} CVSMPTETime;

typedef struct CVTimeStamp {
    uint32_t version;
    int32_t videoTimeScale;
    int64_t videoTime;
    uint64_t hostTime;
    double rateScalar;
    int64_t videoRefreshPeriod;
    CVSMPTETime smpteTime;
    uint64_t flags;
    uint64_t reserved;
} CVTimeStamp;
enum { kCVTimeStampVideoTimeValid = 1 << 0, kCVTimeStampHostTimeValid = 1 << 1 };

typedef struct CVBufferObject* CVBufferRef;
typedef CVBufferRef CVImageBufferRef;
typedef CVImageBufferRef CVPixelBufferRef;
typedef void (*CVPixelBufferReleaseBytesCallback)(void* releaseRefCon, const void* baseAddress);

// Attribute keys: numbers (signed 32-bit) in the dictionaries of QTPixelBufferContextCreate and CVPixelBufferCreate.
extern const CFStringRef kCVPixelBufferPixelFormatTypeKey;
extern const CFStringRef kCVPixelBufferWidthKey;
extern const CFStringRef kCVPixelBufferHeightKey;
extern const CFStringRef kCVPixelBufferBytesPerRowAlignmentKey;
// Pixels past the right and bottom edges (numbers): the buffer holds them after each row and after the last row.
extern const CFStringRef kCVPixelBufferExtendedPixelsRightKey;
extern const CFStringRef kCVPixelBufferExtendedPixelsBottomKey;
// What the pixels mean, for whoever reads them: the gamma (a number) and the Y'CbCr matrix (one of the strings).
extern const CFStringRef kCVImageBufferGammaLevelKey;
extern const CFStringRef kCVImageBufferYCbCrMatrixKey;
extern const CFStringRef kCVImageBufferYCbCrMatrix_ITU_R_709_2;
extern const CFStringRef kCVImageBufferYCbCrMatrix_ITU_R_601_4;

// Bytes per row are rounded up to a multiple of 16 (or of the alignment attribute, when larger); a v210 row holds
// whole blocks of 48 pixels; the extended pixels the attributes ask for are room past the width and height. The
// pixels are not cleared: whoever makes the buffer fills it.
CVReturn CVPixelBufferCreate(CFAllocatorRef allocator, size_t width, size_t height, OSType pixelFormatType,
    CFDictionaryRef pixelBufferAttributes, CVPixelBufferRef* pixelBufferOut);
// A buffer over the caller's pixels; releaseCallback runs when the last reference goes.
CVReturn CVPixelBufferCreateWithBytes(CFAllocatorRef allocator, size_t width, size_t height, OSType pixelFormatType,
    void* baseAddress, size_t bytesPerRow, CVPixelBufferReleaseBytesCallback releaseCallback, void* releaseRefCon,
    CFDictionaryRef pixelBufferAttributes, CVPixelBufferRef* pixelBufferOut);

CVBufferRef CVBufferRetain(CVBufferRef buffer);
void CVBufferRelease(CVBufferRef buffer);
CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef pixelBuffer);
void CVPixelBufferRelease(CVPixelBufferRef pixelBuffer);
// The number of references a buffer has (a diagnostic, for tests and leak checks).
long CVPixelBufferGetRetainCount(CVPixelBufferRef pixelBuffer);

// The base address is valid between a lock and its unlock; locks nest.
CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef pixelBuffer, CVOptionFlags lockFlags);
CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef pixelBuffer, CVOptionFlags unlockFlags);
void* CVPixelBufferGetBaseAddress(CVPixelBufferRef pixelBuffer);  // null while unlocked
size_t CVPixelBufferGetWidth(CVPixelBufferRef pixelBuffer);
size_t CVPixelBufferGetHeight(CVPixelBufferRef pixelBuffer);
size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef pixelBuffer);
size_t CVPixelBufferGetDataSize(CVPixelBufferRef pixelBuffer);
OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef pixelBuffer);
// The room past the edges (left and top are always 0 here); any pointer may be null.
void CVPixelBufferGetExtendedPixels(CVPixelBufferRef pixelBuffer, size_t* extraColumnsOnLeft,
    size_t* extraColumnsOnRight, size_t* extraRowsOnTop, size_t* extraRowsOnBottom);

// Bytes per row for a width in a format (before alignment); 0 for a format this layer does not know.
size_t HL40PixelFormatBytesPerRow(OSType pixelFormat, size_t width);

#ifdef __cplusplus
}
#endif
