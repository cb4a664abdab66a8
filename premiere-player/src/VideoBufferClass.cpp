/*
 * Allocates one zeroed pixel block per buffer and lets describe() lay out frames of different
 * sizes and formats in it without allocating again. A buffer is described, filled from a host
 * frame or another buffer, and put back in its pool's list when releaseUse() counts down the last
 * use. Both fills reset repeatCount to 0, so the uses have to be counted in after filling.
 */
#include "VideoBufferClass.h"

#include "PlayerLog.h"
#include "UyvyPixels.h"

#include <algorithm>
#include <new>

VideoBufferClass::VideoBufferClass(int32_t frameWidth, int32_t frameHeight, uint32_t format,
                                   const PlayerPPixSuite* ppix, const PlayerImageProcessingSuite* imageProc,
                                   VideoThreadClass* owner, std::list<VideoBufferClass*>* freePool)
    : ppixSuite(ppix), imageProcSuite(imageProc), videoThreadPtr(owner), freeVideoPool(freePool)
{
    int32_t rowBytes = rowBytesFor(format, frameWidth);
    size_t size = size_t(rowBytes ? rowBytes : frameWidth * 2) * size_t(frameHeight);
    // A failed allocation gives null instead of throwing; m_capacity then stays 0, and describe()
    // refuses frames for lack of room.
    m_data.reset(new (std::nothrow) uint8_t[size]());
    if (!m_data) {
        LogMessage("VideoBufferClass", "Out of memory allocating video buffers");
        return;
    }
    m_capacity = size;
    describe(frameWidth, frameHeight, format);
}

int32_t VideoBufferClass::rowBytesFor(uint32_t format, int32_t frameWidth)
{
    switch (format) {
    case kPlayerFormatBGRA:
        return frameWidth * 4;
    case kPlayerFormatUYVY:
    case kPlayerFormatUYV7:
        return frameWidth * 2;
    case PLAYER_FOURCC('v', '2', '1', '0'):
    case PLAYER_FOURCC('v', '2', '1', '1'):
        // Rows are padded to whole groups of 48 pixels, 128 bytes each: width 1280 is rounded up
        // to 1296 and takes 3456 bytes, 1920 is already a multiple and takes 5120.
        return (frameWidth + 47) / 48 * 48 * 8 / 3;
    default:
        return 0;
    }
}

bool VideoBufferClass::describe(int32_t frameWidth, int32_t frameHeight, uint32_t format)
{
    int32_t rowBytes = rowBytesFor(format, frameWidth);
    if (!rowBytes) {
        LogMessage("VideoBufferClass", "!!!!PIXEL FORMAT NOT SUPPORTED!!!! using YUV");
        rowBytes = frameWidth * 2;
    }
    // Tested before a field changes, so a refused frame leaves the previous description in place.
    if (frameWidth < 1 || frameHeight < 1 || size_t(rowBytes) * size_t(frameHeight) > m_capacity) {
        LogMessage("VideoBufferClass", "a %dx%d frame does not fit the %zu bytes of a frame buffer", frameWidth,
                   frameHeight, m_capacity);
        return false;
    }
    width = frameWidth;
    height = frameHeight;
    pixelFormat = format;
    rowByte = rowBytes;
    return true;
}

bool VideoBufferClass::fillWithVideoData(PlayerPPixHand frame, int32_t quality)
{
    char* pixels = nullptr;
    PlayerRect16 bounds{};
    int32_t sourceRowBytes = 0, renderTime = 0;
    uint32_t sourceFormat = 0;
    // Any nonzero answer to these four queries ends the fill before the buffer is touched; the
    // render time below is optional and stays 0 if the host does not set it.
    if (!frame || ppixSuite->getPixels(frame, 0, &pixels) || ppixSuite->getBounds(frame, &bounds) ||
        ppixSuite->getRowBytes(frame, &sourceRowBytes) || ppixSuite->getPixelFormat(frame, &sourceFormat))
        return false;
    ppixSuite->getRenderTime(frame, &renderTime);
    // With width 1920 and a factor of 2, 960 pixels are written per row, but rowByte remains that
    // of the full width, so the row spacing does not change.
    int32_t factor = downSampleFactor > 0 ? downSampleFactor : 1;
    int32_t result = imageProcSuite->convertAndScale(sourceFormat, bounds.right, bounds.bottom, sourceRowBytes, 0, pixels,
                                                     pixelFormat, width / factor, height / factor, rowByte, 0,
                                                     m_data.get(), quality);
    renderTimeInPrTime = renderTime;
    repeatCount = 0;
    return result == kPlayerHostOK;
}

// Only from "uyvy" or "uyv7" into "bgra" (the scope's buffer): the host converts none of the frame buffers' formats.
bool VideoBufferClass::fillWithVideoBuffer(const VideoBufferClass& source, int32_t)
{
    int32_t sourceFactor = std::max(source.downSampleFactor, 1), factor = std::max(downSampleFactor, 1);
    int32_t sourceWidth = source.width / sourceFactor, sourceHeight = source.height / sourceFactor;
    int32_t outWidth = width / factor, outHeight = height / factor;
    bool uyvy = source.pixelFormat == kPlayerFormatUYVY || source.pixelFormat == kPlayerFormatUYV7;
    if (pixelFormat != kPlayerFormatBGRA || !uyvy || sourceHeight < 1 || outHeight < 1)
        return false;
    // The column mapping is the same for each row, so it is computed once. Rows are picked the
    // same way: with 540 output rows over 1080, row 10 reads source row 20.
    std::vector<int32_t> columns = nearestColumns(outWidth, sourceWidth);
    for (int32_t row = 0; row < outHeight; ++row)
        uyvyToBGRA(source.data() + size_t(int64_t(row) * sourceHeight / outHeight) * size_t(source.rowByte),
                   columns, m_data.get() + size_t(row) * size_t(rowByte), source.pixelFormat == kPlayerFormatUYV7);
    renderTimeInPrTime = 0;
    repeatCount = 0;
    return true;
}

// A count already at 0 is left alone, so a surplus release does not list the buffer twice.
void VideoBufferClass::releaseUse()
{
    if (repeatCount > 0 && --repeatCount == 0)
        returnToPool();
}

// Appends without looking for a duplicate, so it may run only once per use of the buffer; the
// pixels and their description stay as they are.
void VideoBufferClass::returnToPool()
{
    repeatCount = 0;
    clear();
    freeVideoPool->push_back(this);
}
