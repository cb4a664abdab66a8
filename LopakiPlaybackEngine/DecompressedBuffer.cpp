/*
 * Ties each hold on a frame to one base-address lock and one retain of its pixel buffer, with a
 * count that decides when the record itself goes.
 */
#include "DecompressedBuffer.h"

DecompressedBuffer::DecompressedBuffer(CVPixelBufferRef pixelBuffer, int64_t number)
    : m_pixelBuffer(pixelBuffer), m_frameNumber(number)
{
}

DecompressedBuffer::~DecompressedBuffer() = default;

DecompressedBuffer* DecompressedBuffer::bufferWithPixelBuffer(CVPixelBufferRef pixelBuffer, int64_t number)
{
    auto* buffer = new DecompressedBuffer(pixelBuffer, number);
    // The count starts at 0, so this makes the caller the first holder.
    buffer->retainPixelBuffer();
    return buffer;
}

void DecompressedBuffer::retainPixelBuffer()
{
    CVPixelBufferLockBaseAddress(m_pixelBuffer, 0);
    CVPixelBufferRetain(m_pixelBuffer);
    m_retainCount++;
}

void DecompressedBuffer::releasePixelBuffer()
{
    // Kept in a local because the pixel buffer must be unlocked and released before the record may
    // go; with two holders, the first call brings 2 to 1 and the record stays.
    const bool last = --m_retainCount == 0;
    CVPixelBufferUnlockBaseAddress(m_pixelBuffer, 0);
    CVPixelBufferRelease(m_pixelBuffer);
    if (last)
        release();
}

void DecompressedBuffer::getBufferInfo(void** baseAddress, uint32_t* width, uint32_t* height, uint32_t* pitch,
                                       int64_t* number) const
{
    *baseAddress = CVPixelBufferGetBaseAddress(m_pixelBuffer);
    *width = uint32_t(CVPixelBufferGetWidth(m_pixelBuffer));
    *height = uint32_t(CVPixelBufferGetHeight(m_pixelBuffer));
    *pitch = uint32_t(CVPixelBufferGetBytesPerRow(m_pixelBuffer));
    *number = m_frameNumber;
}
