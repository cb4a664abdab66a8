// 10-bit 4:2:2 frames into '2vuy': byte for byte what libswscale makes of them, over every 10-bit value, whether
// the layer packs them itself (same size, even width) or scales them.
#include "PixelTransfer.h"

#include <CoreVideo/CoreVideo.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using QuickTimeLayer::FramePointer;

// Every plane counts through the 10-bit values from its own start, so that all of them meet every position.
FramePointer tenBitFrame(int width, int height)
{
    FramePointer frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV422P10LE;
    frame->width = width;
    frame->height = height;
    EXPECT_EQ(0, av_frame_get_buffer(frame.get(), 0));
    for (int plane = 0; plane < 3; ++plane) {
        int samples = plane == 0 ? width : (width + 1) / 2;
        for (int row = 0; row < height; ++row) {
            auto* line = reinterpret_cast<uint16_t*>(frame->data[plane] + row * frame->linesize[plane]);
            for (int x = 0; x < samples; ++x)
                line[x] = uint16_t((plane * 341 + row * samples + x) % 1024);
        }
    }
    return frame;
}

std::vector<uint8_t> bySwscale(const AVFrame* frame, int width, int height, size_t rowBytes)
{
    std::vector<uint8_t> out(rowBytes * size_t(height));
    SwsContext* context = sws_getContext(frame->width, frame->height, AV_PIX_FMT_YUV422P10LE, width, height,
        AV_PIX_FMT_UYVY422, SWS_BICUBIC, nullptr, nullptr, nullptr);
    uint8_t* planes[4] = {out.data(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(rowBytes), 0, 0, 0};
    sws_scale(context, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(context);
    return out;
}

TEST(PixelTransfer, TenBitFramesBecomeThe2vuyLibswscaleMakes)
{
    struct Case {
        int frameWidth, frameHeight, width, height;
        size_t rowBytes;
    } cases[] = {
        {1024, 3, 1024, 3, 2048},   // packed here: every value in every plane
        {1030, 2, 1030, 2, 2080},   // packed here, rows with room past the picture
        {16, 4, 8, 4, 16},          // scaled: libswscale's own path
        {7, 2, 7, 2, 16},           // odd width: libswscale's own path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameWidth << "x" << c.frameHeight << " into " << c.width << "x" << c.height);
        FramePointer frame = tenBitFrame(c.frameWidth, c.frameHeight);
        std::vector<uint8_t> expected = bySwscale(frame.get(), c.width, c.height, c.rowBytes);
        std::vector<uint8_t> out(expected.size(), 0);
        QuickTimeLayer::PixelTransfer transfer;
        ASSERT_EQ(noErr, transfer.transfer(frame.get(), kCVPixelFormatType_422YpCbCr8, out.data(), c.rowBytes, c.width,
            c.height));
        size_t packedBytes = HL40PixelFormatBytesPerRow(kCVPixelFormatType_422YpCbCr8, size_t(c.width));
        for (int row = 0; row < c.height; ++row)
            ASSERT_TRUE(std::equal(out.begin() + row * c.rowBytes, out.begin() + row * c.rowBytes + packedBytes,
                expected.begin() + row * c.rowBytes)) << "row " << row;
    }
}

}  // namespace
