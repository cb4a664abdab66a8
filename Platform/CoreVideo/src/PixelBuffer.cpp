// Pixel buffers: reference-counted images whose base address is handed out between a lock and its unlock.
#include <CoreVideo/CoreVideo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

// Creates, shares and frees image buffers. Both creation functions check their arguments through
// checkSize, build the object through newBuffer and hand the caller one reference. Size, row
// length and format are set before the buffer is handed out and are read without the mutex, which
// guards only the lock count. The pixel address is given out only while that count is above zero.
// The last release frees the pixels or passes them to the release callback, then deletes the
// object.
struct CVBufferObject {
    std::atomic<long> references{1};
    size_t width = 0;
    size_t height = 0;
    size_t bytesPerRow = 0;
    size_t extendedRight = 0;
    size_t extendedBottom = 0;
    OSType format = 0;
    void* pixels = nullptr;
    // True only for storage from aligned_alloc; it decides between free and the release callback
    // at the last release.
    bool ownsPixels = false;
    CVPixelBufferReleaseBytesCallback releaseCallback = nullptr;
    void* releaseRefCon = nullptr;
    std::mutex lock;
    int lockCount = 0;
};

const CFStringRef kCVPixelBufferPixelFormatTypeKey = CFSTR("PixelFormatType");
const CFStringRef kCVPixelBufferWidthKey = CFSTR("Width");
const CFStringRef kCVPixelBufferHeightKey = CFSTR("Height");
const CFStringRef kCVPixelBufferBytesPerRowAlignmentKey = CFSTR("BytesPerRowAlignment");
const CFStringRef kCVPixelBufferExtendedPixelsRightKey = CFSTR("ExtendedPixelsRight");
const CFStringRef kCVPixelBufferExtendedPixelsBottomKey = CFSTR("ExtendedPixelsBottom");
const CFStringRef kCVImageBufferGammaLevelKey = CFSTR("CVImageBufferGammaLevel");
const CFStringRef kCVImageBufferYCbCrMatrixKey = CFSTR("CVImageBufferYCbCrMatrix");
const CFStringRef kCVImageBufferYCbCrMatrix_ITU_R_709_2 = CFSTR("ITU_R_709_2");
const CFStringRef kCVImageBufferYCbCrMatrix_ITU_R_601_4 = CFSTR("ITU_R_601_4");

namespace {

// Extensions share this limit, so the largest image is 32768 by 32768 pixels at 4 bytes each, 4
// GiB, which a 64-bit size_t holds.
constexpr size_t kMaxDimension = 16384;

// A number of the attributes; `otherwise` when it is not there.
int32_t numberOf(CFDictionaryRef attributes, CFStringRef key, int32_t otherwise)
{
    auto number = attributes ? static_cast<CFNumberRef>(CFDictionaryGetValue(attributes, key)) : nullptr;
    // A value of another CF type is ignored. The number is written over the by-value fallback, so
    // one return serves both outcomes.
    if (number && CFGetTypeID(number) == CFNumberGetTypeID())
        CFNumberGetValue(number, kCFNumberSInt32Type, &otherwise);
    return otherwise;
}

// Room past an edge: 0 to the largest size a buffer may have.
size_t extensionOf(CFDictionaryRef attributes, CFStringRef key)
{
    int32_t extension = numberOf(attributes, key, 0);
    // The sign is tested before the cast, since -1 would turn into a huge size_t. Values out of
    // range count as no extension, not as an error.
    return extension > 0 && extension <= 16384 ? static_cast<size_t>(extension) : 0;
}

size_t alignmentOf(CFDictionaryRef attributes)
{
    // A power of two has a single bit set: 128 & 127 is 0 and passes, while 48 & 47 is 32 and
    // falls back to 16.
    int32_t alignment = numberOf(attributes, kCVPixelBufferBytesPerRowAlignmentKey, 16);
    // Powers of two from 16 up; anything else keeps 16.
    if (alignment < 16 || alignment > 4096 || (alignment & (alignment - 1)) != 0)
        alignment = 16;
    return static_cast<size_t>(alignment);
}

// The checks both ways of making a buffer start with; the packed length of a row in `row`.
CVReturn checkSize(size_t width, size_t height, OSType format, size_t& row)
{
    if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension)
        return kCVReturnInvalidSize;
    // A row length of 0 stands for an unknown format, so zero widths have to be turned away before
    // this call.
    row = HL40PixelFormatBytesPerRow(format, width);
    return row ? kCVReturnSuccess : kCVReturnInvalidPixelFormat;
}

// A buffer over `pixels` that does not own them yet; null when there is no memory for it.
CVBufferObject* newBuffer(size_t width, size_t height, size_t bytesPerRow, OSType format, void* pixels)
{
    auto* buffer = new (std::nothrow) CVBufferObject;
    if (buffer) {
        buffer->width = width;
        buffer->height = height;
        buffer->bytesPerRow = bytesPerRow;
        buffer->format = format;
        buffer->pixels = pixels;
    }
    return buffer;
}

}  // namespace

extern "C" {

size_t HL40PixelFormatBytesPerRow(OSType pixelFormat, size_t width)
{
    switch (pixelFormat) {
    // Two pixels share 4 bytes, so an odd width rounds up: 1001 pixels make 501 pairs, 2004 bytes.
    case kCVPixelFormatType_422YpCbCr8: return (width + 1) / 2 * 4;
    case kCVPixelFormatType_422YpCbCr10: return (width + 47) / 48 * 128;  // v210 rows hold whole 48-pixel blocks
    case kCVPixelFormatType_32ARGB:
    case kCVPixelFormatType_32BGRA: return width * 4;
    default: return 0;
    }
}

// Size and format come from the arguments; of the attributes only the two extensions and the row
// alignment are read, and bad values there fall back to defaults.
CVReturn CVPixelBufferCreate(CFAllocatorRef allocator, size_t width, size_t height, OSType pixelFormatType,
    CFDictionaryRef pixelBufferAttributes, CVPixelBufferRef* pixelBufferOut)
{
    if (!pixelBufferOut)
        return kCVReturnInvalidArgument;
    *pixelBufferOut = nullptr;
    size_t row = 0;
    if (CVReturn invalid = checkSize(width, height, pixelFormatType, row))
        return invalid;
    size_t right = extensionOf(pixelBufferAttributes, kCVPixelBufferExtendedPixelsRightKey);
    size_t bottom = extensionOf(pixelBufferAttributes, kCVPixelBufferExtendedPixelsBottomKey);
    // Replaces the packed length from checkSize with one that includes the right extension.
    row = HL40PixelFormatBytesPerRow(pixelFormatType, width + right);
    size_t alignment = alignmentOf(pixelBufferAttributes);
    // Rounds up to whole alignment units: 2004 bytes at 16 become 126 units, 2016 bytes. This also
    // makes the total a multiple of the alignment, as C11 asks of aligned_alloc.
    row = (row + alignment - 1) / alignment * alignment;
    void* pixels = aligned_alloc(alignment, row * (height + bottom));
    auto* buffer = pixels ? newBuffer(width, height, row, pixelFormatType, pixels) : nullptr;
    if (!buffer) {
        // Either allocation may have failed; free accepts null, so one path covers both.
        free(pixels);
        return kCVReturnAllocationFailed;
    }
    buffer->ownsPixels = true;
    buffer->extendedRight = right;
    buffer->extendedBottom = bottom;
    *pixelBufferOut = buffer;
    return kCVReturnSuccess;
}

CVReturn CVPixelBufferCreateWithBytes(CFAllocatorRef allocator, size_t width, size_t height, OSType pixelFormatType,
    void* baseAddress, size_t bytesPerRow, CVPixelBufferReleaseBytesCallback releaseCallback, void* releaseRefCon,
    CFDictionaryRef pixelBufferAttributes, CVPixelBufferRef* pixelBufferOut)
{
    if (!pixelBufferOut || !baseAddress)
        return kCVReturnInvalidArgument;
    *pixelBufferOut = nullptr;
    size_t row = 0;
    if (CVReturn invalid = checkSize(width, height, pixelFormatType, row))
        return invalid;
    // Rows may be longer than the packed length but not shorter: 720 pixels of 2vuy need 1440
    // bytes, so 1000 is refused.
    if (bytesPerRow < row)
        return kCVReturnInvalidArgument;
    auto* buffer = newBuffer(width, height, bytesPerRow, pixelFormatType, baseAddress);
    if (!buffer)
        return kCVReturnAllocationFailed;
    // Set once nothing more can fail, so a failed call never runs the callback and the bytes stay
    // with the caller.
    buffer->releaseCallback = releaseCallback;
    buffer->releaseRefCon = releaseRefCon;
    *pixelBufferOut = buffer;
    return kCVReturnSuccess;
}

CVBufferRef CVBufferRetain(CVBufferRef buffer)
{
    // Relaxed order is enough, because the caller must already hold a reference that keeps the
    // object alive.
    if (buffer)
        buffer->references.fetch_add(1, std::memory_order_relaxed);
    return buffer;
}

void CVBufferRelease(CVBufferRef buffer)
{
    // fetch_sub returns the count before the decrement, so 1 marks the last reference.
    // Acquire-release order makes other threads' earlier writes visible before the memory goes.
    if (!buffer || buffer->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Without a callback, the caller's bytes are simply left alone.
    if (buffer->ownsPixels)
        free(buffer->pixels);
    else if (buffer->releaseCallback)
        buffer->releaseCallback(buffer->releaseRefCon, buffer->pixels);
    delete buffer;
}

CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef pixelBuffer) { return CVBufferRetain(pixelBuffer); }
void CVPixelBufferRelease(CVPixelBufferRef pixelBuffer) { CVBufferRelease(pixelBuffer); }
long CVPixelBufferGetRetainCount(CVPixelBufferRef pixelBuffer)
{
    return pixelBuffer ? pixelBuffer->references.load() : 0;
}

CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef pixelBuffer, CVOptionFlags lockFlags)
{
    if (!pixelBuffer)
        return kCVReturnInvalidArgument;
    std::lock_guard<std::mutex> guard(pixelBuffer->lock);
    // Locks nest and do not exclude other holders; each needs its own unlock. The flags are not
    // looked at.
    ++pixelBuffer->lockCount;
    return kCVReturnSuccess;
}

CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef pixelBuffer, CVOptionFlags unlockFlags)
{
    if (!pixelBuffer)
        return kCVReturnInvalidArgument;
    std::lock_guard<std::mutex> guard(pixelBuffer->lock);
    // An unlock without a matching lock is reported and leaves the count at zero instead of below
    // it.
    if (pixelBuffer->lockCount == 0)
        return kCVReturnError;
    --pixelBuffer->lockCount;
    return kCVReturnSuccess;
}

void* CVPixelBufferGetBaseAddress(CVPixelBufferRef pixelBuffer)
{
    if (!pixelBuffer)
        return nullptr;
    std::lock_guard<std::mutex> guard(pixelBuffer->lock);
    // The mutex is let go on return, so the caller's own lock has to last as long as it uses the
    // address.
    return pixelBuffer->lockCount > 0 ? pixelBuffer->pixels : nullptr;
}

size_t CVPixelBufferGetWidth(CVPixelBufferRef pixelBuffer) { return pixelBuffer ? pixelBuffer->width : 0; }
size_t CVPixelBufferGetHeight(CVPixelBufferRef pixelBuffer) { return pixelBuffer ? pixelBuffer->height : 0; }
size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef pixelBuffer) { return pixelBuffer ? pixelBuffer->bytesPerRow : 0; }
size_t CVPixelBufferGetDataSize(CVPixelBufferRef pixelBuffer)
{
    // Counts visible rows only: 486 rows of 1536 bytes give 746496, even when extended rows
    // follow.
    return pixelBuffer ? pixelBuffer->bytesPerRow * pixelBuffer->height : 0;
}
OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef pixelBuffer) { return pixelBuffer ? pixelBuffer->format : 0; }

void CVPixelBufferGetExtendedPixels(CVPixelBufferRef pixelBuffer, size_t* extraColumnsOnLeft,
    size_t* extraColumnsOnRight, size_t* extraRowsOnTop, size_t* extraRowsOnBottom)
{
    // Room exists only to the right and below, so left and top are 0. Callers may pass null for
    // counts they do not need.
    for (size_t* none : {extraColumnsOnLeft, extraRowsOnTop})
        if (none)
            *none = 0;
    if (extraColumnsOnRight)
        *extraColumnsOnRight = pixelBuffer ? pixelBuffer->extendedRight : 0;
    if (extraRowsOnBottom)
        *extraRowsOnBottom = pixelBuffer ? pixelBuffer->extendedBottom : 0;
}

}  // extern "C"
