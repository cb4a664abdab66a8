// One decoded 2vuy frame with its 1-based frame number, shared by the reader's queue, the frames sent to the box
// and the preview. Each holder gives back its hold with releasePixelBuffer; the last one frees the record.
#pragma once

#include <CoreVideo/CoreVideo.h>
#include <Foundation/NSObject.h>

#include <atomic>
#include <cstdint>

class DecompressedBuffer : public NSObject
{
public:
    // A record with one holder: the pixels locked and the pixel buffer retained.
    static DecompressedBuffer* bufferWithPixelBuffer(CVPixelBufferRef pixelBuffer, int64_t number);

    void retainPixelBuffer();
    void releasePixelBuffer();
    void getBufferInfo(void** baseAddress, uint32_t* width, uint32_t* height, uint32_t* pitch, int64_t* number) const;

    CVPixelBufferRef pixelBuffer() const { return m_pixelBuffer; }
    int64_t frameNumber() const { return m_frameNumber; }
    int32_t holders() const { return m_retainCount.load(); }

private:
    DecompressedBuffer(CVPixelBufferRef pixelBuffer, int64_t number);
    ~DecompressedBuffer() override;

    CVPixelBufferRef m_pixelBuffer;
    int64_t m_frameNumber;
    std::atomic<int32_t> m_retainCount{0};
};
