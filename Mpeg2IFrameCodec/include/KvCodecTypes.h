// Records, enumerations and result codes that cross the codec library's interface.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define KV_EXPORT __attribute__((visibility("default")))
#else
#define KV_EXPORT
#endif

using KvResult = uint32_t;

constexpr KvResult KV_NOERROR = 0;
constexpr KvResult KV_ERROR_BAD_RECORD_SIZE = 0xE3FFB001;
constexpr KvResult KV_ERROR_SOURCE_NOT_ALIGNED = 0xE3FFB039;
constexpr KvResult KV_ERROR_BAD_COMPRESSION_OPTION = 0xE3FFB03D;
constexpr KvResult KV_ERROR_DESTINATION_TOO_SMALL = 0xE3FFB03E;
constexpr KvResult KV_ERROR_OUT_OF_MEMORY = 0xE3FFB043;
constexpr KvResult KV_ERROR_BAD_SCAN_MODE_OR_FACE = 0xE3FFB044;
constexpr KvResult KV_ERROR_NULL_POINTER = 0xE3FFB045;
constexpr KvResult KV_ERROR_UNSUPPORTED_SOURCE_SIZE = 0xE3FFB092;
constexpr KvResult KV_ERROR_UNSUPPORTED_DESTINATION_SIZE = 0xE3FFB095;
constexpr KvResult KV_ERROR_BIT_RATE_OUT_OF_RANGE = 0xE3FFB0B6;
constexpr KvResult KV_ERROR_BAD_DIMENSIONS = 0xE3FFB0C4;
constexpr KvResult KV_ERROR_BIT_DEPTH_MISMATCH = 0xE3FFB0C6;
constexpr KvResult KV_ERROR_BAD_MEMORY_LOCATION = 0xE3FFB0C8;
constexpr KvResult KV_ERROR_BAD_SURFACE_KIND = 0xE3FFB0C9;
constexpr KvResult KV_ERROR_BAD_SURFACE_TYPE = 0xE3FFB0CA;
constexpr KvResult KV_ERROR_BAD_POLARITY = 0xE3FFB0CB;
constexpr KvResult KV_ERROR_BAD_FACE_COUNT = 0xE3FFB0CC;
constexpr KvResult KV_ERROR_USER_FLAG_SET = 0xE3FFB0CD;
constexpr KvResult KV_ERROR_BAD_SURFACE_FORMAT = 0xE3FFB0CE;
constexpr KvResult KV_ERROR_BAD_BIT_DEPTH = 0xE3FFB0CF;
constexpr KvResult KV_ERROR_UNSUPPORTED_WIDTH_PAIR = 0xE3FFB0D0;
constexpr KvResult KV_ERROR_BAD_PITCH = 0xE3FFB0D1;
constexpr KvResult KV_ERROR_SOURCE_TOO_SMALL = 0xE3FFB0D2;
constexpr KvResult KV_ERROR_UNSUPPORTED_HEIGHT_PAIR = 0xE3FFB0D5;
constexpr KvResult KV_ERROR_BAD_COLORIMETRY = 0xE3FFB1DA;

namespace com_velnor_kdt_SDK {

// Passed to createSurface: 1..5 are valid; only the top-line flag of a surface depends on it.
enum EKvScanMode : int32_t {
    kKvScanModeFirst = 1,
    kKvScanModeQuickTime = 3,
    kKvScanModeLast = 5,
};

enum EKvPolarity : uint32_t {
    kKvPolarityField1 = 1,
    kKvPolarityField2 = 2,
    kKvPolarityInterlacedFrame = 3,
    kKvPolarityProgressiveFrame = 4,
};

enum EKvFaceType : uint32_t {
    kKvFaceTypeDefault = 1,
};

// 0 and 4 select the default of the resolution; any other value v is written as aspect_ratio_information v + 1.
enum EKvAspectRatio : uint32_t {
    kKvAspectRatioDefault = 0,
    kKvAspectRatioDefaultToo = 4,
};

enum EKvSurfaceFormat : uint32_t {
    kKvFormatYuv422 = 5,          // packed 8-bit 4:2:2, coded exactly like 54
    kKvFormatYuv422Alpha = 6,     // per 8 pixels: 16 bytes of YUYV, then 8 alpha bytes
    kKvFormatMpeg2SdLegacy = 23,  // compressed SD intra stream, decoded like 25
    kKvFormatCompressed24 = 24,
    kKvFormatMpeg2Sd = 25,
    kKvFormatMpeg2Hd = 26,
    kKvFormatD10 = 27,
    kKvFormatMpeg2Proxy = 32,
    kKvFormatMpeg2SdAlpha = 35,
    kKvFormatMpeg2HdAlpha = 36,
    kKvFormatCompressed38 = 38,
    kKvFormatV210 = 53,           // packed 10-bit 4:2:2, 16 bytes per 6 pixels
    kKvFormat2vuy = 54,           // packed 8-bit 4:2:2, Cb Y0 Cr Y1
};

// The coded picture the encoder works on (and the source picture it is taken from).
enum EKvcResolution : uint32_t {
    kKvcRes720x480 = 0,
    kKvcRes720x486 = 1,
    kKvcRes720x576 = 2,
    kKvcRes720x512 = 3,
    kKvcRes720x608 = 4,
    kKvcRes1280x720 = 5,
    kKvcRes1920x1080 = 6,
    kKvcRes960x540 = 7,
    kKvcRes480x270 = 8,
    kKvcRes640x360 = 9,
    kKvcRes320x180 = 10,
    kKvcResDv100_960x720 = 11,
    kKvcResDv100_1280x1080 = 12,
    kKvcRes1440x1080Exact = 13,
    kKvcRes1440x1080 = 14,
    kKvcRes720x512From480 = 15,
};

enum EKvcYuvLinearInterpolation : uint32_t {
    kKvcYuvLinearInterpolationNone = 0,
};

enum EKvcTechnoLocality : uint32_t {
    kKvcTechnoLocalityShared = 1,  // the kernel object's own constant block
    kKvcTechnoLocalityPrivate = 2, // a privately allocated one
};

constexpr uint32_t kKvMemoryLocationHost = 1;
constexpr uint32_t kKvSurfaceKindDefault = 1;
constexpr uint32_t kKvSurfaceTypeUserBuffer = 6;
constexpr uint32_t kKvFaceCountDefault = 1;

// The encoder's settings.
struct SKvMpeg2CompressionOptions {
    uint32_t size;             // 32
    uint32_t bitRate;          // bits per second
    uint32_t frameRateCode;    // 0..8, see aiFrameRateConversion
    uint32_t scanMode;         // 1 zigzag, 2 alternate
    uint32_t quantScaleMode;   // rounding flag plus one (1 or 2)
    uint32_t intraDcPrecision; // 1 = 8 bits .. 4 = 11 bits
    uint8_t progressive;       // 1 when the frames are progressive
    uint8_t reserved6[3];
    uint32_t compressionType;  // 25, 26, 27, 32, 35 or 36
};
static_assert(sizeof(SKvMpeg2CompressionOptions) == 32);
static_assert(offsetof(SKvMpeg2CompressionOptions, progressive) == 24);
static_assert(offsetof(SKvMpeg2CompressionOptions, compressionType) == 28);

// A buffer the caller owns. The buffer address is pointer-sized (it was one 32-bit word), so the record
// is 88 bytes on a 64-bit build rather than 80.
struct SKvUserBufferSurfaceDescription {
    uint32_t size;
    uint32_t width;
    uint32_t height;
    uint32_t memoryLocation;
    uint32_t pitch;
    uint32_t reserved5;
    uint32_t bitDepth;
    uint32_t bufferSize;
    void* buffer;
    uint32_t surfaceFormat;
    uint32_t surfaceKind;
    uint32_t polarity;
    uint32_t faceCount;
    uint32_t colorimetry;
    uint32_t opaque14;
    uint32_t opaque15;
    uint8_t userFlag0;
    uint8_t userFlag1;
    uint8_t reserved16[2];
    uint32_t opaque17;
    uint32_t opaque18;
    uint32_t opaque19;
    uint32_t reserved20; // makes the 64-bit padding explicit
};
static_assert(sizeof(SKvUserBufferSurfaceDescription) == 88);
static_assert(offsetof(SKvUserBufferSurfaceDescription, bufferSize) == 28);
static_assert(offsetof(SKvUserBufferSurfaceDescription, buffer) == 32);
static_assert(offsetof(SKvUserBufferSurfaceDescription, surfaceFormat) == 40);
static_assert(offsetof(SKvUserBufferSurfaceDescription, userFlag0) == 68);
static_assert(offsetof(SKvUserBufferSurfaceDescription, opaque19) == 80);

// What a surface reports.
struct SKvSurfaceDescription {
    uint32_t size; // 88
    uint32_t width;
    uint32_t height;
    uint32_t memoryLocation;
    uint32_t rowBytes;
    uint32_t pitch;
    uint32_t bufferSize;
    uint32_t bitDepth;
    uint32_t reserved8;
    uint32_t dataSize;
    uint32_t colorimetry;
    uint32_t surfaceFormat;
    uint32_t surfaceKind;
    uint32_t surfaceType;
    uint32_t polarity;
    uint32_t faceCount;
    uint32_t opaque14;
    uint32_t opaque15;
    uint8_t isTopLine;
    uint8_t userFlag0;
    uint8_t userFlag1;
    uint8_t isAligned;
    uint32_t opaque17;
    uint32_t opaque18;
    uint32_t opaque19;
};
static_assert(sizeof(SKvSurfaceDescription) == 88);
static_assert(offsetof(SKvSurfaceDescription, dataSize) == 36);
static_assert(offsetof(SKvSurfaceDescription, isTopLine) == 72);
static_assert(offsetof(SKvSurfaceDescription, opaque19) == 84);

// Filled by Lock. The buffer address is pointer-sized, so the record is 32 bytes rather than 28.
struct SKvLockSurfaceDescription {
    uint32_t size;
    uint32_t width;
    uint32_t height;
    uint32_t memoryLocation;
    uint32_t pitch;
    uint32_t bufferSize;
    void* buffer;
};
static_assert(sizeof(SKvLockSurfaceDescription) == 32);
static_assert(offsetof(SKvLockSurfaceDescription, buffer) == 24);

// Eleven words a surface keeps for its caller.
struct SKvIOExtraInfo {
    uint32_t size; // 48
    uint32_t words[11];
};
static_assert(sizeof(SKvIOExtraInfo) == 48);

} // namespace com_velnor_kdt_SDK
