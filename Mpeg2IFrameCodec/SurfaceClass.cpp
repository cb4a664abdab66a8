// Reference counting of the interface objects and the surface: validation, description, lock, extra words.
#include "SurfaceClass.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace com_velnor_kdt_SDK {

// Implements reference counting for interface objects and a surface that describes a caller's
// buffer without copying its pixels. AssignUserBufferReference runs Validate and only then takes
// over the description and the buffer pointer, which the description and lock calls later hand
// out. Lock and Unlock share a flag guarded by a mutex and a condition variable, so one holder at
// a time has the surface. Callers set the size field of their records beforehand, since it is
// checked before anything is copied.
int32_t IUnknown::AddRef() { return ++m_refCount; }

// Returns the local count because the object may already be deleted by then; no member may be read
// after the delete. A count below zero is only logged.
int32_t IUnknown::Release()
{
    int32_t count = --m_refCount;
    if (count == 0)
        delete this;
    else if (count < 0)
        SurfaceClass::_LogMessage("IUnknown::release with m_refCount smaller then 0!\n");
    return count;
}

void SurfaceClass::_LogMessage(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stdout);
}

SurfaceClass::SurfaceClass(EKvScanMode scanMode) : m_scanMode(scanMode)
{
    // The getters copy these records whole, size field included, so the sizes must be set here for
    // callers to get a valid one back.
    m_description.size = sizeof(SKvSurfaceDescription);
    m_extraInfo.size = sizeof(SKvIOExtraInfo);
}

// Stops at the first failed check, so the order of the tests decides which error a description
// with several faults reports.
KvResult SurfaceClass::Validate(const SKvUserBufferSurfaceDescription* d)
{
    if (d == nullptr)
        return KV_ERROR_NULL_POINTER;
    if (d->size != sizeof(SKvUserBufferSurfaceDescription))
        return KV_ERROR_BAD_RECORD_SIZE;
    if (d->width == 0 || d->width > 2048 || d->height == 0 || d->height > 2048)
        return KV_ERROR_BAD_DIMENSIONS;
    if (d->memoryLocation != kKvMemoryLocationHost)
        return KV_ERROR_BAD_MEMORY_LOCATION;
    // Only these two formats need a pitch; the others may pass 0.
    if (d->pitch == 0 && (d->surfaceFormat == kKvFormat2vuy || d->surfaceFormat == kKvFormatV210))
        return KV_ERROR_BAD_PITCH;
    if (d->bitDepth != 8 && d->bitDepth != 10)
        return KV_ERROR_BAD_BIT_DEPTH;
    switch (d->surfaceFormat) {
    case kKvFormat2vuy: case kKvFormatV210: case kKvFormatYuv422: case kKvFormatYuv422Alpha:
    case kKvFormatMpeg2SdLegacy: case kKvFormatCompressed24: case kKvFormatMpeg2Sd: case kKvFormatMpeg2Hd:
    case kKvFormatD10: case kKvFormatMpeg2Proxy: case kKvFormatMpeg2SdAlpha: case kKvFormatMpeg2HdAlpha:
    case kKvFormatCompressed38:
        break;
    default:
        return KV_ERROR_BAD_SURFACE_FORMAT;
    }
    // Compares two truth values: V210 must come with 10 bits and every other format with 8, so
    // V210 at 8 bits and '2vuy' at 10 both fail.
    if ((d->surfaceFormat == kKvFormatV210) != (d->bitDepth == 10))
        return KV_ERROR_BIT_DEPTH_MISMATCH;
    if (d->surfaceKind != kKvSurfaceKindDefault)
        return KV_ERROR_BAD_SURFACE_KIND;
    if (d->polarity != kKvPolarityInterlacedFrame && d->polarity != kKvPolarityProgressiveFrame)
        return KV_ERROR_BAD_POLARITY;
    if (d->faceCount != kKvFaceCountDefault)
        return KV_ERROR_BAD_FACE_COUNT;
    // Only the values 1 and 2 pass.
    if (static_cast<int32_t>(d->colorimetry) <= 0 || static_cast<int32_t>(d->colorimetry) >= 3)
        return KV_ERROR_BAD_COLORIMETRY;
    return KV_NOERROR;
}

// A description that fails validation leaves the surface's earlier state intact. The buffer stays
// the caller's memory and has to outlive its use through this surface.
KvResult SurfaceClass::AssignUserBufferReference(SKvUserBufferSurfaceDescription* d)
{
    KvResult result = Validate(d);
    if (result != KV_NOERROR)
        return result;
    SKvSurfaceDescription& s = m_description;
    s.width = d->width;
    s.height = d->height;
    s.memoryLocation = d->memoryLocation;
    // '2vuy' takes 2 bytes per pixel and V210 packs 6 pixels into 16 bytes, so 1920 pixels give
    // 3840 or 5120 bytes. The division rounds down when the width is not a multiple of 3, and
    // other formats get 0.
    s.rowBytes = d->surfaceFormat == kKvFormat2vuy ? 2 * d->width
               : d->surfaceFormat == kKvFormatV210 ? d->width * 8 / 3 : 0;
    s.pitch = d->pitch;
    s.bufferSize = d->bufferSize;
    s.bitDepth = d->bitDepth;
    s.reserved8 = 0;
    // The whole buffer counts as data until ChangeUserBufferDataSize sets another amount.
    s.dataSize = d->bufferSize;
    s.colorimetry = d->colorimetry;
    s.surfaceFormat = d->surfaceFormat;
    s.surfaceKind = d->surfaceKind;
    s.surfaceType = kKvSurfaceTypeUserBuffer;
    s.polarity = d->polarity;
    s.faceCount = d->faceCount;
    s.opaque14 = d->opaque14;
    s.opaque15 = d->opaque15;
    s.isTopLine = 0;
    s.userFlag0 = d->userFlag0;
    s.userFlag1 = d->userFlag1;
    // Set when the low four address bits are zero, meaning the buffer starts on a 16-byte
    // boundary.
    s.isAligned = (reinterpret_cast<uintptr_t>(d->buffer) & 15) == 0 ? 1 : 0;
    s.opaque17 = d->opaque17;
    s.opaque18 = d->opaque18;
    s.opaque19 = d->opaque19;
    m_buffer = d->buffer;
    m_lastError = 0;
    return KV_NOERROR;
}

KvResult SurfaceClass::GetLastError(int32_t* out)
{
    if (out == nullptr)
        return KV_ERROR_NULL_POINTER;
    *out = m_lastError;
    return KV_NOERROR;
}

// Scan mode 2 gives 0 only for field 1, modes 1, 3 and 4 only for field 2, and any other mode
// always gives 1.
uint8_t SurfaceClass::TopLine() const
{
    uint32_t polarity = m_description.polarity;
    if (m_scanMode == 2)
        return polarity == kKvPolarityField1 ? 0 : 1;
    if (m_scanMode == 1 || m_scanMode == 3 || m_scanMode == 4)
        return polarity == kKvPolarityField2 ? 0 : 1;
    return 1;
}

KvResult SurfaceClass::GetSurfaceDescription(SKvSurfaceDescription* out)
{
    if (out == nullptr)
        return KV_ERROR_NULL_POINTER;
    // A larger record is accepted here, unlike in the other calls, which want the exact size. Only
    // the known part is written, and its size field is overwritten too.
    if (out->size < sizeof(SKvSurfaceDescription))
        return KV_ERROR_BAD_RECORD_SIZE;
    // Worked out on each query, because AssignUserBufferReference resets the stored value to 0.
    m_description.isTopLine = TopLine();
    std::memcpy(out, &m_description, sizeof(SKvSurfaceDescription));
    return KV_NOERROR;
}

uint64_t SurfaceClass::GetTimeStampInfo() { return m_timeStamp; }

// Blocks until the current holder calls Unlock, so a thread that locks twice without unlocking
// waits on itself. The arguments are checked first, so a rejected call neither waits nor takes the
// lock.
KvResult SurfaceClass::Lock(uint32_t faceIndex, uint32_t faceType, SKvLockSurfaceDescription* out)
{
    if (out == nullptr)
        return KV_ERROR_NULL_POINTER;
    if (out->size != sizeof(SKvLockSurfaceDescription))
        return KV_ERROR_BAD_RECORD_SIZE;
    if (faceIndex != 0 || faceType != kKvFaceTypeDefault)
        return KV_ERROR_BAD_SCAN_MODE_OR_FACE;
    {
        std::unique_lock<std::mutex> guard(m_lockMutex);
        // The condition is tested again after each wake-up, which covers spurious ones and a lock
        // taken by another thread in between.
        m_lockReleased.wait(guard, [this] { return !m_locked; });
        // The flag, not the mutex, marks the surface as held; the mutex is released at the end of
        // this block.
        m_locked = true;
    }
    out->width = m_description.width;
    out->height = m_description.height;
    out->memoryLocation = m_description.memoryLocation;
    out->pitch = m_description.pitch;
    out->bufferSize = m_description.bufferSize;
    out->buffer = m_buffer;
    return KV_NOERROR;
}

KvResult SurfaceClass::Unlock(uint32_t faceIndex, uint32_t faceType)
{
    if (faceIndex != 0 || faceType != kKvFaceTypeDefault)
        return KV_ERROR_BAD_SCAN_MODE_OR_FACE;
    {
        std::lock_guard<std::mutex> guard(m_lockMutex);
        m_locked = false;
    }
    // Waking one waiter is enough, since only one can take the lock. The mutex is already free
    // here, so the woken thread need not wait for it.
    m_lockReleased.notify_one();
    return KV_NOERROR;
}

KvResult SurfaceClass::GetIOExtraInfo(SKvIOExtraInfo* out)
{
    if (out == nullptr)
        return KV_ERROR_NULL_POINTER;
    if (out->size != sizeof(SKvIOExtraInfo))
        return KV_ERROR_BAD_RECORD_SIZE;
    std::memcpy(out, &m_extraInfo, sizeof(SKvIOExtraInfo));
    return KV_NOERROR;
}

KvResult SurfaceClass::SetIOExtraInfo(SKvIOExtraInfo* in)
{
    if (in == nullptr)
        return KV_ERROR_NULL_POINTER;
    if (in->size != sizeof(SKvIOExtraInfo))
        return KV_ERROR_BAD_RECORD_SIZE;
    // The exact size check above keeps the stored size field correct after this whole-record copy.
    std::memcpy(&m_extraInfo, in, sizeof(SKvIOExtraInfo));
    return KV_NOERROR;
}

KvResult SurfaceClass::ChangeUserBufferDataSize(uint32_t dataSize)
{
    // Changes only the amount of valid data; bufferSize keeps the capacity given at assignment.
    m_description.dataSize = dataSize;
    return KV_NOERROR;
}

} // namespace com_velnor_kdt_SDK
