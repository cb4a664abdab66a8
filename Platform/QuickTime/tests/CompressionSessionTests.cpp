// Compression sessions through the built-in uncompressed compressors: frames delivered in order with their sizes,
// times, durations and flags; codec types that are not installed refused.
#include <QuickTime/QuickTime.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Pictures with a known byte pattern go through compression sessions, and the encoded frames are
// checked against the same pattern. A session hands each finished frame to the callback in its
// output record, whose refCon is the address of a vector in the test: collect copies the frame's
// contents into this struct, while keep stores a retained frame. A frame encoded without a
// duration stays pending until the next one or a call to complete frames, so tests count
// deliveries with that in mind. The vector must outlive the session's last delivery.
struct Delivered {
    std::vector<uint8_t> bytes;
    TimeValue64 time, duration;
    MediaSampleFlags flags;
    OSType cType;
};

// Everything of interest is copied out during the callback, since the frame is not retained here
// and may be gone afterwards. The description's cType is read at once for the same reason. The
// incoming error is passed back to the session unchanged.
OSStatus collect(void* refCon, ICMCompressionSessionRef, OSStatus error, ICMEncodedFrameRef frame, void*)
{
    ImageDescriptionHandle desc = nullptr;
    ICMEncodedFrameGetImageDescription(frame, &desc);
    static_cast<std::vector<Delivered>*>(refCon)->push_back(
        Delivered{std::vector<uint8_t>(ICMEncodedFrameGetDataPtr(frame),
                      ICMEncodedFrameGetDataPtr(frame) + ICMEncodedFrameGetDataSize(frame)),
            ICMEncodedFrameGetDisplayTimeStamp(frame), ICMEncodedFrameGetDecodeDuration(frame),
            ICMEncodedFrameGetMediaSampleFlags(frame), (**desc).cType});
    return error;
}

// A '2vuy' frame of the digitizer's kind: rows padded beyond the picture, over the caller's bytes.
CVPixelBufferRef frameOver(std::vector<uint8_t>& bytes, size_t width, size_t height, size_t rowBytes, int n)
{
    // The padding gets a fixed mark first, so a compressor that copied whole rows would deliver
    // bytes that do not belong to the picture.
    bytes.assign(rowBytes * height, 0xEE);
    // Each byte is row * 3 + i + n modulo 256, so row 1, byte 2 of picture 1 is 6. Rows, columns
    // and pictures are all shifted against each other, which makes a swap or an offset visible.
    for (size_t row = 0; row < height; ++row)
        for (size_t i = 0; i < width * 2; ++i)
            bytes[row * rowBytes + i] = static_cast<uint8_t>(row * 3 + i + static_cast<size_t>(n));
    CVPixelBufferRef buffer = nullptr;
    // The pixel buffer refers to the vector's memory and does not copy it. The vector must
    // therefore neither be resized nor destroyed while the buffer's pixels are still in use.
    EXPECT_EQ(kCVReturnSuccess,
        CVPixelBufferCreateWithBytes(
            nullptr, width, height, '2vuy', bytes.data(), rowBytes, nullptr, nullptr, nullptr, &buffer));
    return buffer;
}

TEST(CompressionSession, TheBuilt2vuyCompressorDeliversEveryFrameInOrder)
{
    // A row has 80 bytes of picture, two for each pixel, and 16 of padding.
    constexpr size_t kWidth = 40, kHeight = 6, kRowBytes = 96;
    ICMCompressionSessionOptionsRef options = nullptr;
    ASSERT_EQ(noErr, ICMCompressionSessionOptionsCreate(nullptr, &options));
    // A Fixed has 16 fraction bits, so this is 30.0 frames a second. It is what later gives the
    // last frame its duration.
    Fixed rate = 30 << 16;
    ASSERT_EQ(noErr,
        ICMCompressionSessionOptionsSetProperty(options, kQTPropertyClass_ICMCompressionSessionOptions,
            kICMCompressionSessionOptionsPropertyID_ExpectedFrameRate, sizeof rate, &rate));
    int32_t dataRate = 0;
    EXPECT_EQ(noErr,
        ICMCompressionSessionOptionsGetProperty(options, kQTPropertyClass_ICMCompressionSessionOptions,
            kICMCompressionSessionOptionsPropertyID_AverageDataRate, sizeof dataRate, &dataRate, nullptr));
    std::vector<Delivered> delivered;
    ICMEncodedFrameOutputRecord output{collect, &delivered, nullptr};
    ICMCompressionSessionRef session = nullptr;
    ASSERT_EQ(noErr,
        ICMCompressionSessionCreate(nullptr, kWidth, kHeight, '2vuy', 3000, options, nullptr, &output, &session));
    // Released straight after the session is created, so the session must hold on to the frame
    // rate by itself.
    ICMCompressionSessionOptionsRelease(options);

    // Frames 100 units apart, then one 200 later (a dropped frame): durations come from the next frame's time.
    const TimeValue64 times[] = {0, 100, 200, 400};
    for (int n = 0; n < 4; ++n) {
        // The vector lives for one round only, so the session must be done with the source pixels
        // when the encode call returns, even for the frame that still waits for its duration.
        std::vector<uint8_t> bytes;
        CVPixelBufferRef buffer = frameOver(bytes, kWidth, kHeight, kRowBytes, n);
        ASSERT_EQ(noErr,
            ICMCompressionSessionEncodeFrame(
                session, buffer, times[n], 0, kICMValidTime_DisplayTimeStampIsValid, nullptr, nullptr, nullptr));
        CVPixelBufferRelease(buffer);
    }
    EXPECT_EQ(3u, delivered.size());  // the last waits for its duration
    // No later frame can supply the last duration, so completing has to take it from the expected
    // frame rate.
    ASSERT_EQ(noErr, ICMCompressionSessionCompleteFrames(session, true, 0, 0));
    ASSERT_EQ(4u, delivered.size());
    const TimeValue64 durations[] = {100, 100, 200, 100};  // the last: 3000 / 30 frames a second
    for (int n = 0; n < 4; ++n) {
        std::vector<uint8_t> bytes;
        // Called just to produce the pattern again, so the pixel buffer is released immediately
        // and the vector keeps the bytes.
        CVPixelBufferRelease(frameOver(bytes, kWidth, kHeight, kRowBytes, n));
        std::vector<uint8_t> packed;
        // The expected frame has its rows end to end without padding: 6 rows of 80 bytes, 480 in
        // all.
        for (size_t row = 0; row < kHeight; ++row)
            packed.insert(packed.end(), bytes.begin() + static_cast<long>(row * kRowBytes),
                bytes.begin() + static_cast<long>(row * kRowBytes + kWidth * 2));
        EXPECT_EQ(packed, delivered[static_cast<size_t>(n)].bytes) << n;
        EXPECT_EQ(times[n], delivered[static_cast<size_t>(n)].time);
        EXPECT_EQ(durations[n], delivered[static_cast<size_t>(n)].duration);
        EXPECT_EQ(
            static_cast<MediaSampleFlags>(mediaSampleDoesNotDependOnOthers), delivered[static_cast<size_t>(n)].flags);
        EXPECT_EQ(static_cast<OSType>('2vuy'), delivered[static_cast<size_t>(n)].cType);
    }
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(noErr, ICMCompressionSessionGetImageDescription(session, &desc));
    EXPECT_EQ(static_cast<int>(kWidth), (**desc).width);
    DisposeHandle(reinterpret_cast<Handle>(desc));

    // A buffer of another size, or of a format that is no Y'CbCr 4:2:2, is refused.
    for (auto [width, format] : {std::pair<size_t, OSType>{kWidth + 2, '2vuy'}, {kWidth, k32ARGBPixelFormat}}) {
        CVPixelBufferRef other = nullptr;
        ASSERT_EQ(kCVReturnSuccess, CVPixelBufferCreate(nullptr, width, kHeight, format, nullptr, &other));
        EXPECT_EQ(paramErr,
            ICMCompressionSessionEncodeFrame(
                session, other, 500, 0, kICMValidTime_DisplayTimeStampIsValid, nullptr, nullptr, nullptr));
        CVPixelBufferRelease(other);
    }
    ICMCompressionSessionRelease(session);
}

// Retaining the frame lets it outlive the callback, and the test then owes one release for every
// entry in the vector.
OSStatus keep(void* refCon, ICMCompressionSessionRef, OSStatus error, ICMEncodedFrameRef frame, void*)
{
    static_cast<std::vector<ICMEncodedFrameRef>*>(refCon)->push_back(ICMEncodedFrameRetain(frame));
    return error;
}

// A writer keeps frames after the callback, past the session's end: a frame's bytes stay its own while it is kept,
// and its buffer serves a later frame once released.
TEST(CompressionSession, KeptFramesKeepTheirBytesAndReleasedBuffersServeLaterFrames)
{
    constexpr size_t kWidth = 64, kHeight = 4;
    std::vector<ICMEncodedFrameRef> kept;
    ICMEncodedFrameOutputRecord output{keep, &kept, nullptr};
    ICMCompressionSessionRef session = nullptr;
    ASSERT_EQ(noErr,
        ICMCompressionSessionCreate(nullptr, kWidth, kHeight, '2vuy', 3000, nullptr, nullptr, &output, &session));
    // Completes after each picture, so its frame has been delivered when the lambda returns. Rows
    // have no padding here, so the returned source bytes can be compared with the frame directly.
    auto encode = [&](int n) {
        std::vector<uint8_t> bytes;
        CVPixelBufferRef buffer = frameOver(bytes, kWidth, kHeight, kWidth * 2, n);
        EXPECT_EQ(noErr,
            ICMCompressionSessionEncodeFrame(
                session, buffer, n * 100, 0, kICMValidTime_DisplayTimeStampIsValid, nullptr, nullptr, nullptr));
        EXPECT_EQ(noErr, ICMCompressionSessionCompleteFrames(session, true, 0, 0));
        CVPixelBufferRelease(buffer);
        return std::vector<uint8_t>(bytes);
    };
    auto bytesOf = [](ICMEncodedFrameRef frame) {
        return std::vector<uint8_t>(
            ICMEncodedFrameGetDataPtr(frame), ICMEncodedFrameGetDataPtr(frame) + ICMEncodedFrameGetDataSize(frame));
    };
    const std::vector<uint8_t> first = encode(0), second = encode(1);
    ASSERT_EQ(2u, kept.size());
    EXPECT_EQ(first, bytesOf(kept[0]));
    EXPECT_EQ(second, bytesOf(kept[1]));
    // The address is noted before the release and afterwards only compared, never read through.
    const UInt8* released = ICMEncodedFrameGetDataPtr(kept[0]);
    ICMEncodedFrameRelease(kept[0]);
    const std::vector<uint8_t> third = encode(2);
    ASSERT_EQ(3u, kept.size());
    // The same address shows that the third frame took over the buffer of the first. The second
    // frame is still kept at that point, so its buffer must not be the one reused.
    EXPECT_EQ(released, ICMEncodedFrameGetDataPtr(kept[2]));
    ICMCompressionSessionRelease(session);
    // Compared after the session has been released, because kept frames have to own their bytes
    // independently of it.
    EXPECT_EQ(second, bytesOf(kept[1]));
    EXPECT_EQ(third, bytesOf(kept[2]));
    ICMEncodedFrameRelease(kept[1]);
    ICMEncodedFrameRelease(kept[2]);
}

TEST(CompressionSession, FramesAreConvertedBetween2vuyAndV210ForTheCompressor)
{
    constexpr size_t kWidth = 40, kHeight = 2, kRowBytes = 80;
    std::vector<Delivered> delivered;
    ICMEncodedFrameOutputRecord output{collect, &delivered, nullptr};
    ICMCompressionSessionRef session = nullptr;
    ASSERT_EQ(noErr,
        ICMCompressionSessionCreate(nullptr, kWidth, kHeight, 'v210', 3000, nullptr, nullptr, &output, &session));
    std::vector<uint8_t> bytes;
    CVPixelBufferRef buffer = frameOver(bytes, kWidth, kHeight, kRowBytes, 0);
    // Time and duration are both marked valid, so the frame does not have to wait for a successor
    // and is delivered without a completing call.
    ASSERT_EQ(noErr,
        ICMCompressionSessionEncodeFrame(session, buffer, 0, 100,
            kICMValidTime_DisplayTimeStampIsValid | kICMValidTime_DisplayDurationIsValid, nullptr, nullptr, nullptr));
    CVPixelBufferRelease(buffer);
    ASSERT_EQ(1u, delivered.size());
    const std::vector<uint8_t>& v210 = delivered[0].bytes;
    // A block of 48 pixels takes 128 bytes, so 40 pixels still fill a whole row of 128.
    ASSERT_EQ(128u * kHeight, v210.size());  // a 'v210' row holds whole blocks of 48 pixels
    for (size_t row = 0; row < kHeight; ++row)
        for (size_t c = 0; c < kWidth * 2; ++c) {
            // Three 10-bit components share one little-endian 32-bit word, so component c lies in
            // word c / 3 from bit 10 * (c % 3). Component 4 is in word 1, bits 10 to 19.
            const uint8_t* word = v210.data() + row * 128 + c / 3 * 4;
            uint32_t value = word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24;
            // Widening from 8 to 10 bits is a shift by two with zeros below, so 255 becomes 1020.
            ASSERT_EQ(bytes[row * kRowBytes + c] << 2, static_cast<int>(value >> (10 * (c % 3)) & 0x3FF))
                << row << " " << c;
        }
    ICMCompressionSessionRelease(session);

    // And back: 10-bit components rounded to 8 bits for the '2vuy' compressor.
    delivered.clear();
    // One row of 48 pixels has 96 components, which fill 32 words exactly and leave no partly used
    // block.
    ASSERT_EQ(noErr, ICMCompressionSessionCreate(nullptr, 48, 1, '2vuy', 3000, nullptr, nullptr, &output, &session));
    ASSERT_EQ(kCVReturnSuccess, CVPixelBufferCreate(nullptr, 48, 1, 'v210', nullptr, &buffer));
    CVPixelBufferLockBaseAddress(buffer, 0);
    auto* words = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    for (size_t w = 0; w < 32; ++w) {
        uint32_t value = 0;
        // Component c = 3 * w + k gets the value 4 * c + 1. The extra 1 is a quarter of an 8-bit
        // step, so rounding must give c again: component 95 is stored as 381 and comes back as 95.
        for (uint32_t k = 0; k < 3; ++k)
            value |= ((3 * static_cast<uint32_t>(w) + k) * 4 + 1) << (10 * k);
        // Written byte by byte, so the words are little-endian whatever the host's order is.
        for (int b = 0; b < 4; ++b)
            words[w * 4 + static_cast<size_t>(b)] = static_cast<uint8_t>(value >> (8 * b));
    }
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    ASSERT_EQ(noErr,
        ICMCompressionSessionEncodeFrame(session, buffer, 0, 100,
            kICMValidTime_DisplayTimeStampIsValid | kICMValidTime_DisplayDurationIsValid, nullptr, nullptr, nullptr));
    CVPixelBufferRelease(buffer);
    ASSERT_EQ(1u, delivered.size());
    ASSERT_EQ(96u, delivered[0].bytes.size());
    for (size_t c = 0; c < 96; ++c)
        ASSERT_EQ(c, delivered[0].bytes[c]);
    ICMCompressionSessionRelease(session);
}

TEST(CompressionSession, AnAbsentCodecIsNoCodec)
{
    ICMCompressionSessionRef session = nullptr;
    // The output record may be null, since no frame is encoded here. The codec lookup alone
    // decides between the two results.
    EXPECT_EQ(
        noCodecErr, ICMCompressionSessionCreate(nullptr, 720, 486, 'rle ', 2997, nullptr, nullptr, nullptr, &session));
    EXPECT_EQ(nullptr, session);
    EXPECT_EQ(
        noErr, ICMCompressionSessionCreate(nullptr, 1280, 720, 'v210', 6000, nullptr, nullptr, nullptr, &session));
    ICMCompressionSessionRelease(session);
}

}  // namespace
