// Compression sessions through the built-in uncompressed compressors: frames delivered in order with their sizes,
// times, durations and flags; codec types that are not installed refused.
#include <QuickTime/QuickTime.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Delivered {
    std::vector<uint8_t> bytes;
    TimeValue64 time, duration;
    MediaSampleFlags flags;
    OSType cType;
};

OSStatus collect(void* refCon, ICMCompressionSessionRef, OSStatus error, ICMEncodedFrameRef frame, void*)
{
    ImageDescriptionHandle desc = nullptr;
    ICMEncodedFrameGetImageDescription(frame, &desc);
    static_cast<std::vector<Delivered>*>(refCon)->push_back(Delivered{
        std::vector<uint8_t>(ICMEncodedFrameGetDataPtr(frame), ICMEncodedFrameGetDataPtr(frame) + ICMEncodedFrameGetDataSize(frame)),
        ICMEncodedFrameGetDisplayTimeStamp(frame), ICMEncodedFrameGetDecodeDuration(frame),
        ICMEncodedFrameGetMediaSampleFlags(frame), (**desc).cType});
    return error;
}

// A '2vuy' frame of the digitizer's kind: rows padded beyond the picture, over the caller's bytes.
CVPixelBufferRef frameOver(std::vector<uint8_t>& bytes, size_t width, size_t height, size_t rowBytes, int n)
{
    bytes.assign(rowBytes * height, 0xEE);
    for (size_t row = 0; row < height; ++row)
        for (size_t i = 0; i < width * 2; ++i)
            bytes[row * rowBytes + i] = static_cast<uint8_t>(row * 3 + i + static_cast<size_t>(n));
    CVPixelBufferRef buffer = nullptr;
    EXPECT_EQ(kCVReturnSuccess, CVPixelBufferCreateWithBytes(nullptr, width, height, '2vuy', bytes.data(), rowBytes,
                                    nullptr, nullptr, nullptr, &buffer));
    return buffer;
}

TEST(CompressionSession, TheBuilt2vuyCompressorDeliversEveryFrameInOrder)
{
    constexpr size_t kWidth = 40, kHeight = 6, kRowBytes = 96;
    ICMCompressionSessionOptionsRef options = nullptr;
    ASSERT_EQ(noErr, ICMCompressionSessionOptionsCreate(nullptr, &options));
    Fixed rate = 30 << 16;
    ASSERT_EQ(noErr, ICMCompressionSessionOptionsSetProperty(options, kQTPropertyClass_ICMCompressionSessionOptions,
                         kICMCompressionSessionOptionsPropertyID_ExpectedFrameRate, sizeof rate, &rate));
    int32_t dataRate = 0;
    EXPECT_EQ(noErr, ICMCompressionSessionOptionsGetProperty(options, kQTPropertyClass_ICMCompressionSessionOptions,
                         kICMCompressionSessionOptionsPropertyID_AverageDataRate, sizeof dataRate, &dataRate, nullptr));
    std::vector<Delivered> delivered;
    ICMEncodedFrameOutputRecord output{collect, &delivered, nullptr};
    ICMCompressionSessionRef session = nullptr;
    ASSERT_EQ(noErr, ICMCompressionSessionCreate(nullptr, kWidth, kHeight, '2vuy', 3000, options, nullptr, &output, &session));
    ICMCompressionSessionOptionsRelease(options);

    // Frames 100 units apart, then one 200 later (a dropped frame): durations come from the next frame's time.
    const TimeValue64 times[] = {0, 100, 200, 400};
    for (int n = 0; n < 4; ++n) {
        std::vector<uint8_t> bytes;
        CVPixelBufferRef buffer = frameOver(bytes, kWidth, kHeight, kRowBytes, n);
        ASSERT_EQ(noErr, ICMCompressionSessionEncodeFrame(session, buffer, times[n], 0,
                             kICMValidTime_DisplayTimeStampIsValid, nullptr, nullptr, nullptr));
        CVPixelBufferRelease(buffer);
    }
    EXPECT_EQ(3u, delivered.size());  // the last waits for its duration
    ASSERT_EQ(noErr, ICMCompressionSessionCompleteFrames(session, true, 0, 0));
    ASSERT_EQ(4u, delivered.size());
    const TimeValue64 durations[] = {100, 100, 200, 100};  // the last: 3000 / 30 frames a second
    for (int n = 0; n < 4; ++n) {
        std::vector<uint8_t> bytes;
        CVPixelBufferRelease(frameOver(bytes, kWidth, kHeight, kRowBytes, n));
        std::vector<uint8_t> packed;
        for (size_t row = 0; row < kHeight; ++row)
            packed.insert(packed.end(), bytes.begin() + static_cast<long>(row * kRowBytes),
                bytes.begin() + static_cast<long>(row * kRowBytes + kWidth * 2));
        EXPECT_EQ(packed, delivered[static_cast<size_t>(n)].bytes) << n;
        EXPECT_EQ(times[n], delivered[static_cast<size_t>(n)].time);
        EXPECT_EQ(durations[n], delivered[static_cast<size_t>(n)].duration);
        EXPECT_EQ(static_cast<MediaSampleFlags>(mediaSampleDoesNotDependOnOthers), delivered[static_cast<size_t>(n)].flags);
        EXPECT_EQ(static_cast<OSType>('2vuy'), delivered[static_cast<size_t>(n)].cType);
    }
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(noErr, ICMCompressionSessionGetImageDescription(session, &desc));
    EXPECT_EQ(static_cast<int>(kWidth), (**desc).width);
    DisposeHandle(reinterpret_cast<Handle>(desc));

    // A buffer of another pixel format or size is refused.
    CVPixelBufferRef other = nullptr;
    ASSERT_EQ(kCVReturnSuccess, CVPixelBufferCreate(nullptr, kWidth, kHeight, 'v210', nullptr, &other));
    EXPECT_EQ(paramErr, ICMCompressionSessionEncodeFrame(session, other, 500, 0, kICMValidTime_DisplayTimeStampIsValid,
                            nullptr, nullptr, nullptr));
    CVPixelBufferRelease(other);
    ICMCompressionSessionRelease(session);
}

TEST(CompressionSession, AnAbsentCodecIsNoCodec)
{
    ICMCompressionSessionRef session = nullptr;
    EXPECT_EQ(noCodecErr, ICMCompressionSessionCreate(nullptr, 720, 486, 'rle ', 2997, nullptr, nullptr, nullptr, &session));
    EXPECT_EQ(nullptr, session);
    EXPECT_EQ(noErr, ICMCompressionSessionCreate(nullptr, 1280, 720, 'v210', 6000, nullptr, nullptr, nullptr, &session));
    ICMCompressionSessionRelease(session);
}

}  // namespace
