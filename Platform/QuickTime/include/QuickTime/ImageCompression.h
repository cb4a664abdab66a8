// Image Compression Manager: matrices, image descriptions with their extensions, and pixel formats.
#pragma once

#include <QuickTime/Components.h>
#include <QuickTime/MacMemory.h>
#include <QuickTime/QuickDraw.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MatrixRecord {
    Fixed matrix[3][3];  // [row][column]; the third column is in Fract (2.30) as on the platform
} MatrixRecord;
typedef struct FixedPoint {
    Fixed x;
    Fixed y;
} FixedPoint;

enum {
    identityMatrixType = 0x00,
    translateMatrixType = 0x01,
    scaleMatrixType = 0x02,
    scaleTranslateMatrixType = 0x03,
    linearMatrixType = 0x04,
    linearTranslateMatrixType = 0x05,
    perspectiveMatrixType = 0x06,
};

void SetIdentityMatrix(MatrixRecord* matrix);
void TranslateMatrix(MatrixRecord* m, Fixed deltaH, Fixed deltaV);
void ScaleMatrix(MatrixRecord* m, Fixed scaleX, Fixed scaleY, Fixed aboutX, Fixed aboutY);
// The matrix that maps srcRect onto dstRect (a scale and a translation).
void RectMatrix(MatrixRecord* matrix, const Rect* srcRect, const Rect* dstRect);
short GetMatrixType(const MatrixRecord* m);
// Maps the rectangle; false when the matrix rotates or skews it (the result is then its bounding box), and the
// four mapped corners go to points when not null.
Boolean TransformRect(const MatrixRecord* matrix, Rect* r, FixedPoint* points);

typedef OSType CodecType;
typedef uint32_t CodecQ;
enum { codecLosslessQuality = 0x400, codecMaxQuality = 0x3FF, codecHighQuality = 0x300, codecNormalQuality = 0x200 };

// 86 bytes in native byte order; the extensions follow as atoms (32-bit big-endian size and type, then data).
#pragma pack(push, 2)
typedef struct ImageDescription {
    int32_t idSize;
    CodecType cType;
    int32_t resvd1;
    int16_t resvd2;
    int16_t dataRefIndex;
    int16_t version;
    int16_t revisionLevel;
    int32_t vendor;
    CodecQ temporalQuality;
    CodecQ spatialQuality;
    int16_t width;
    int16_t height;
    Fixed hRes;
    Fixed vRes;
    int32_t dataSize;
    int16_t frameCount;
    Str31 name;
    int16_t depth;
    int16_t clutID;
} ImageDescription;
#pragma pack(pop)
typedef ImageDescription* ImageDescriptionPtr;
typedef ImageDescriptionPtr* ImageDescriptionHandle;
#ifdef __cplusplus
static_assert(sizeof(ImageDescription) == 86, "an image description is 86 bytes");
#endif

enum {
    kFieldInfoImageDescriptionExtension = 0x6669656C,           // 'fiel'
    kPixelAspectRatioImageDescriptionExtension = 0x70617370,    // 'pasp'
    kCleanApertureImageDescriptionExtension = 0x636C6170,       // 'clap'
    kColorInfoImageDescriptionExtension = 0x636F6C72,           // 'colr'
};

// Extensions count from 1 within their type. An extension that is not there answers noSuchImageDescriptionExtension;
// a handle that is not a description, paramErr. Get gives a new handle with the extension's data.
enum { invalidAtomErr = -2020, noSuchImageDescriptionExtension = -2026 };
OSErr GetImageDescriptionExtension(ImageDescriptionHandle desc, Handle* extension, long idType, long index);
OSErr CountImageDescriptionExtensionType(ImageDescriptionHandle desc, long idType, long* count);
OSErr AddImageDescriptionExtension(ImageDescriptionHandle desc, Handle extension, long idType);
OSErr RemoveImageDescriptionExtension(ImageDescriptionHandle desc, long idType, long index);
// Reads a description handle from bytes in file order (big-endian), checking every size: the form the layer's
// parsers and fuzzers use for sample descriptions taken from files.
OSErr HL40ImageDescriptionFromFileBytes(const void* bytes, long size, ImageDescriptionHandle* desc);

typedef struct ICMPixelFormatInfo {
    uint32_t size;
    uint32_t formatFlags;
    int32_t bitsPerPixel[14];
    Fixed defaultGammaLevel;
    int16_t horizontalSubsampling[14];
    int16_t verticalSubsampling[14];
    uint32_t cmpCount;
    uint32_t cmpSize;
} ICMPixelFormatInfo;
enum { kICMPixelFormatIsPlanarMask = 0x0F, kICMPixelFormatIsIndexed = 1 << 4, kICMPixelFormatIsSupportedByQD = 1 << 5 };

// Registers a pixel format's layout (once: the same format again is noErr and changes nothing).
OSErr ICMSetPixelFormatInfo(OSType pixelFormat, ICMPixelFormatInfo* theInfo);
OSErr ICMGetPixelFormatInfo(OSType pixelFormat, ICMPixelFormatInfo* theInfo);

#ifdef __cplusplus
}
#endif
