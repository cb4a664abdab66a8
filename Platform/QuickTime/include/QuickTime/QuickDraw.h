// QuickDraw as far as QuickTime's callers use it: rectangles, rectangular regions, off-screen worlds and pixel maps.
#pragma once

#include <QuickTime/ToolboxTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

void SetRect(Rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom);
void OffsetRect(Rect* r, int16_t dh, int16_t dv);
Boolean EqualRect(const Rect* a, const Rect* b);
Boolean EmptyRect(const Rect* r);
Boolean SectRect(const Rect* a, const Rect* b, Rect* result);
void UnionRect(const Rect* a, const Rect* b, Rect* result);

// Regions hold one rectangle (or none): every region the callers build is rectangular.
typedef struct OpaqueRgnHandle* RgnHandle;
RgnHandle NewRgn(void);
void DisposeRgn(RgnHandle rgn);
void RectRgn(RgnHandle rgn, const Rect* r);
void SetRectRgn(RgnHandle rgn, int16_t left, int16_t top, int16_t right, int16_t bottom);
void SetEmptyRgn(RgnHandle rgn);
Boolean EmptyRgn(RgnHandle rgn);
Rect* GetRegionBounds(RgnHandle rgn, Rect* bounds);
void CopyRgn(RgnHandle src, RgnHandle dst);

#pragma pack(push, 2)
typedef struct PixMap {
    Ptr baseAddr;
    int16_t rowBytes;  // low 14 bits, with 0x8000 set; QTGetPixMapPtrRowBytes answers wider rows
    Rect bounds;
    int16_t pmVersion;
    int16_t packType;
    int32_t packSize;
    Fixed hRes;
    Fixed vRes;
    int16_t pixelType;
    int16_t pixelSize;
    int16_t cmpCount;
    int16_t cmpSize;
    OSType pixelFormat;
    void* pmTable;
    void* pmExt;
} PixMap;
#pragma pack(pop)
typedef PixMap* PixMapPtr;
typedef PixMapPtr* PixMapHandle;

typedef struct OpaqueGrafPtr* CGrafPtr;
typedef CGrafPtr GWorldPtr;
typedef void* GDHandle;
typedef void* CTabHandle;
typedef uint32_t GWorldFlags;
enum { pixPurge = 1 << 0, noNewDevice = 1 << 1, useTempMem = 1 << 2, keepLocal = 1 << 3, kNativeEndianPixMap = 1 << 8 };
enum { k32ARGBPixelFormat = 0x00000020, k2vuyPixelFormat = 0x32767579 /* '2vuy' */,
       k422YpCbCr10CodecType = 0x76323130 /* 'v210' */ };

// Rows are aligned to 16 bytes. A pixel format whose size the layer does not know allocates no pixels (the
// world still has its bounds and format), as a codec-typed world does.
OSErr QTNewGWorld(GWorldPtr* offscreenGWorld, OSType pixelFormat, const Rect* boundsRect, CTabHandle cTable,
    GDHandle aGDevice, GWorldFlags flags);
// A world over the caller's pixels, which stay the caller's.
OSErr QTNewGWorldFromPtr(GWorldPtr* gw, OSType pixelFormat, const Rect* boundsRect, CTabHandle cTable,
    GDHandle aGDevice, GWorldFlags flags, void* baseAddr, long rowBytes);
// Depth 32 is k32ARGBPixelFormat; 16 and 8 are their classic formats.
OSErr NewGWorld(GWorldPtr* offscreenGWorld, int16_t pixelDepth, const Rect* boundsRect, CTabHandle cTable,
    GDHandle aGDevice, GWorldFlags flags);
void DisposeGWorld(GWorldPtr offscreenGWorld);
// Worlds here draw on no screen: their device is null.
GDHandle GetGWorldDevice(GWorldPtr offscreenGWorld);
PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld);
PixMapHandle GetPortPixMap(CGrafPtr port);
Rect* GetPortBounds(CGrafPtr port, Rect* rect);
Boolean LockPixels(PixMapHandle pm);
void UnlockPixels(PixMapHandle pm);
Ptr GetPixBaseAddr(PixMapHandle pm);
long QTGetPixMapHandleRowBytes(PixMapHandle pm);
long QTGetPixMapPtrRowBytes(PixMapPtr pm);
OSType GetPixMapPixelFormat(PixMapHandle pm);
void GetGWorld(CGrafPtr* port, GDHandle* gdh);
void SetGWorld(CGrafPtr port, GDHandle gdh);

#ifdef __cplusplus
}
#endif
