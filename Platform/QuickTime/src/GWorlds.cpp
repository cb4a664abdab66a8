// Off-screen graphics worlds: a pixel map over pixels the world owns (or the caller's), rows aligned to 16 bytes.
#include <CoreVideo/CoreVideo.h>
#include <QuickTime/ImageCompression.h>
#include <QuickTime/QuickDraw.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

// Builds off-screen worlds as heap records that hold a pixel map and, when the caller brings no
// memory, own the pixels too. The three creation calls check or fill in their own arguments and
// end in makeWorld. A PixMapHandle is the address of the record's pixMapPointer field, so it is
// valid only as long as its world. The current port and device are kept per thread, and are only
// stored and handed back.
struct OpaqueGrafPtr {
    PixMap pixMap{};
    PixMapPtr pixMapPointer = nullptr;  // what the PixMapHandle points at
    long rowBytes = 0;
    bool ownsPixels = false;
};

namespace {

thread_local CGrafPtr t_currentPort = nullptr;
thread_local GDHandle t_currentDevice = nullptr;

// Gives the row size before padding. The HL40 lookup is asked first and the registered format
// information second, with bits rounded up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 =
// 2. A result of 0 means that neither gave a size.
size_t bytesPerRow(OSType format, size_t width)
{
    if (size_t known = HL40PixelFormatBytesPerRow(format, width))
        return known;
    ICMPixelFormatInfo info{};
    // Tells ICMGetPixelFormatInfo how many bytes it may copy into this record.
    info.size = sizeof info;
    if (ICMGetPixelFormatInfo(format, &info) == noErr && info.bitsPerPixel[0] > 0)
        return (width * static_cast<size_t>(info.bitsPerPixel[0]) + 7) / 8;
    return 0;
}

OSErr makeWorld(GWorldPtr* world, OSType format, const Rect* bounds, void* pixels, long rowBytes)
{
    // An empty rectangle is accepted; only an inverted one is refused.
    if (!world || !bounds || bounds->right < bounds->left || bounds->bottom < bounds->top)
        return paramErr;
    *world = nullptr;
    auto port = std::unique_ptr<OpaqueGrafPtr>(new (std::nothrow) OpaqueGrafPtr);
    if (!port)
        return memFullErr;
    size_t width = static_cast<size_t>(bounds->right - bounds->left);
    size_t height = static_cast<size_t>(bounds->bottom - bounds->top);
    if (!pixels) {
        // Rounds the row up to a multiple of 16: 5 pixels of 4 bytes take 20, and (20 + 15) & ~15
        // is 32.
        rowBytes = static_cast<long>((bytesPerRow(format, width) + 15) & ~size_t(15));
        if (rowBytes > 0) {
            // A world of height 0 still gets one row, so the size is never 0. It is also a
            // multiple of the alignment, as aligned_alloc expects.
            pixels = aligned_alloc(16, static_cast<size_t>(rowBytes) * (height ? height : 1));
            if (!pixels)
                return memFullErr;
            memset(pixels, 0, static_cast<size_t>(rowBytes) * (height ? height : 1));
            port->ownsPixels = true;
        }
    }
    PixMap& pm = port->pixMap;
    pm.baseAddr = static_cast<Ptr>(pixels);
    // The top bit marks the record as a pixel map, and the low 14 bits hold the row width. A row
    // of 20000 bytes leaves only 3616 here, which is why the full value goes to port->rowBytes.
    pm.rowBytes = static_cast<int16_t>(0x8000 | (rowBytes & 0x3FFF));
    pm.bounds = *bounds;
    pm.hRes = pm.vRes = 72 << 16;
    pm.pixelFormat = format;
    pm.pixelSize = width ? static_cast<int16_t>(rowBytes * 8 / static_cast<long>(width)) : 0;
    pm.pixelType = 16;
    // The way back from the pixel map to its world, which QTGetPixMapPtrRowBytes follows to find
    // the full row width.
    pm.pmExt = port.get();
    port->rowBytes = rowBytes;
    port->pixMapPointer = &port->pixMap;
    *world = port.release();
    return noErr;
}

}  // namespace

extern "C" {

OSErr QTNewGWorld(GWorldPtr* offscreenGWorld, OSType pixelFormat, const Rect* boundsRect, CTabHandle cTable,
    GDHandle aGDevice, GWorldFlags flags)
{
    return makeWorld(offscreenGWorld, pixelFormat ? pixelFormat : OSType(k32ARGBPixelFormat), boundsRect, nullptr, 0);
}

OSErr QTNewGWorldFromPtr(GWorldPtr* gw, OSType pixelFormat, const Rect* boundsRect, CTabHandle cTable,
    GDHandle aGDevice, GWorldFlags flags, void* baseAddr, long rowBytes)
{
    // Checked here because makeWorld takes a null pixel pointer as a request to allocate.
    if (!baseAddr || rowBytes <= 0)
        return paramErr;
    return makeWorld(gw, pixelFormat, boundsRect, baseAddr, rowBytes);
}

OSErr NewGWorld(GWorldPtr* offscreenGWorld, int16_t pixelDepth, const Rect* boundsRect, CTabHandle cTable,
    GDHandle aGDevice, GWorldFlags flags)
{
    if (pixelDepth != 0 && pixelDepth != 32)
        return paramErr;  // only the 32-bit worlds are asked for
    return makeWorld(offscreenGWorld, k32ARGBPixelFormat, boundsRect, nullptr, 0);
}

void DisposeGWorld(GWorldPtr offscreenGWorld)
{
    if (!offscreenGWorld)
        return;
    // Pixels passed to QTNewGWorldFromPtr stay the caller's to free.
    if (offscreenGWorld->ownsPixels)
        free(offscreenGWorld->pixMap.baseAddr);
    // Keeps GetGWorld on this thread from handing out the deleted record.
    if (t_currentPort == offscreenGWorld)
        t_currentPort = nullptr;
    delete offscreenGWorld;
}

PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld)
{
    return offscreenGWorld ? &offscreenGWorld->pixMapPointer : nullptr;
}

PixMapHandle GetPortPixMap(CGrafPtr port) { return GetGWorldPixMap(port); }

Rect* GetPortBounds(CGrafPtr port, Rect* rect)
{
    if (port && rect)
        *rect = port->pixMap.bounds;
    return rect;
}

Boolean LockPixels(PixMapHandle pm) { return pm != nullptr; }
void UnlockPixels(PixMapHandle) {}
Ptr GetPixBaseAddr(PixMapHandle pm) { return pm ? (**pm).baseAddr : nullptr; }

long QTGetPixMapPtrRowBytes(PixMapPtr pm)
{
    // A world keeps the full row width beside its pixel map (the record's field holds 14 bits).
    if (!pm)
        return 0;
    // A pmExt that is not null is taken to point at an OpaqueGrafPtr, so a pixel map from
    // elsewhere must leave it null or follow the same rule.
    return pm->pmExt ? static_cast<OpaqueGrafPtr*>(pm->pmExt)->rowBytes : (pm->rowBytes & 0x3FFF);
}

long QTGetPixMapHandleRowBytes(PixMapHandle pm) { return pm ? QTGetPixMapPtrRowBytes(*pm) : 0; }
OSType GetPixMapPixelFormat(PixMapHandle pm) { return pm ? (**pm).pixelFormat : 0; }

void GetGWorld(CGrafPtr* port, GDHandle* gdh)
{
    if (port)
        *port = t_currentPort;
    if (gdh)
        *gdh = t_currentDevice;
}

void SetGWorld(CGrafPtr port, GDHandle gdh)
{
    t_currentPort = port;
    t_currentDevice = gdh;
}

}  // extern "C"
