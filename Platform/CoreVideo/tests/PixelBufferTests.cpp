// Pixel buffers: row alignment, locking, references and buffers over a caller's bytes.
#include <CoreVideo/CoreVideo.h>

#include <gtest/gtest.h>

#include <vector>

// Exercises the pixel buffer functions through their public interface, from creation to the last
// release. The tests share no state: each makes its own buffers and drops its references at the
// end. Between them they cover row lengths, the lock count, refused arguments, the caller's own
// bytes and the extended area.
TEST(PixelBuffer, RowsAlignTo16BytesAndTheAddressShowsOnlyWhileLocked)
{
    struct Case {
        OSType format;
        size_t width;
        size_t rowBytes;
    };
    // Expected lengths are the packed row rounded up to 16: 1001 pixels take 2004 bytes and become
    // 2016, 1280 pixels of v210 take 27 blocks of 128, and 3 ARGB pixels grow from 12 to 16.
    for (const Case& c : {Case{'2vuy', 720, 1440}, Case{'2vuy', 1001, 2016}, Case{'v210', 1920, 5120},
             Case{'v210', 1280, 3456}, Case{kCVPixelFormatType_32ARGB, 3, 16}}) {
        CVPixelBufferRef buffer = nullptr;
        ASSERT_EQ(kCVReturnSuccess, CVPixelBufferCreate(nullptr, c.width, 4, c.format, nullptr, &buffer));
        EXPECT_EQ(c.rowBytes, CVPixelBufferGetBytesPerRow(buffer)) << c.width;
        EXPECT_EQ(nullptr, CVPixelBufferGetBaseAddress(buffer));
        ASSERT_EQ(kCVReturnSuccess, CVPixelBufferLockBaseAddress(buffer, 0));
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(CVPixelBufferGetBaseAddress(buffer)) % 16);
        CVPixelBufferUnlockBaseAddress(buffer, 0);
        // The one lock is already undone, so this unlock finds a count of zero.
        EXPECT_EQ(kCVReturnError, CVPixelBufferUnlockBaseAddress(buffer, 0));
        CVPixelBufferRelease(buffer);
    }
}

TEST(PixelBuffer, RefusesUnknownFormatsAndEmptySizes)
{
    CVPixelBufferRef buffer = nullptr;
    EXPECT_EQ(kCVReturnInvalidPixelFormat, CVPixelBufferCreate(nullptr, 16, 16, 'xxxx', nullptr, &buffer));
    EXPECT_EQ(kCVReturnInvalidSize, CVPixelBufferCreate(nullptr, 0, 16, '2vuy', nullptr, &buffer));
    // Refused calls leave null in the out pointer.
    EXPECT_EQ(nullptr, buffer);
}

TEST(PixelBuffer, BytesOfTheCallerAreGivenBackWhenTheLastReferenceGoes)
{
    std::vector<uint8_t> pixels(1440 * 2);
    int released = 0;
    CVPixelBufferRef buffer = nullptr;
    // Captures nothing, so it converts to a plain function pointer; the counter arrives through
    // refCon.
    auto release = [](void* refCon, const void*) { ++*static_cast<int*>(refCon); };
    // One row needs 1440 bytes, so 1000 is refused. The callback must not run here either, which
    // the later check for 0 would show.
    EXPECT_EQ(kCVReturnInvalidArgument, CVPixelBufferCreateWithBytes(nullptr, 720, 2, '2vuy', pixels.data(), 1000,
                                            release, &released, nullptr, &buffer));
    ASSERT_EQ(kCVReturnSuccess, CVPixelBufferCreateWithBytes(nullptr, 720, 2, '2vuy', pixels.data(), 1440, release,
                                    &released, nullptr, &buffer));
    CVPixelBufferRetain(buffer);
    EXPECT_EQ(2, CVPixelBufferGetRetainCount(buffer));
    CVPixelBufferRelease(buffer);
    EXPECT_EQ(0, released);
    CVPixelBufferLockBaseAddress(buffer, 0);
    // The buffer uses the caller's storage directly, without a copy.
    EXPECT_EQ(pixels.data(), CVPixelBufferGetBaseAddress(buffer));
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    CVPixelBufferRelease(buffer);
    EXPECT_EQ(1, released);
}

TEST(PixelBuffer, ExtendedPixelsAreRoomPastTheRightAndBottomEdges)
{
    // In key order: format, row alignment, extra columns, extra rows. Creation takes the format
    // from its argument, not from this entry.
    int32_t values[] = {'2vuy', 128, 48, 26};
    CFStringRef keys[] = {kCVPixelBufferPixelFormatTypeKey, kCVPixelBufferBytesPerRowAlignmentKey,
        kCVPixelBufferExtendedPixelsRightKey, kCVPixelBufferExtendedPixelsBottomKey};
    CFTypeRef numbers[4];
    for (int i = 0; i < 4; ++i)
        numbers[i] = CFNumberCreate(nullptr, kCFNumberSInt32Type, &values[i]);
    CFDictionaryRef attributes = CFDictionaryCreate(nullptr, reinterpret_cast<const void**>(keys),
        reinterpret_cast<const void**>(numbers), 4, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CVPixelBufferRef buffer = nullptr;
    ASSERT_EQ(kCVReturnSuccess, CVPixelBufferCreate(nullptr, 720, 486, '2vuy', attributes, &buffer));
    // 720 + 48 pixels at 2 bytes each are 1536, already 12 times the alignment of 128.
    EXPECT_EQ(1536u, CVPixelBufferGetBytesPerRow(buffer));  // 768 pixels
    EXPECT_EQ(720u, CVPixelBufferGetWidth(buffer));
    EXPECT_EQ(486u, CVPixelBufferGetHeight(buffer));
    // Left and top start at 9 so that the zeros expected below must come from the call.
    size_t left = 9, right = 0, top = 9, bottom = 0;
    CVPixelBufferGetExtendedPixels(buffer, &left, &right, &top, &bottom);
    EXPECT_EQ((std::vector<size_t>{0, 48, 0, 26}), (std::vector<size_t>{left, right, top, bottom}));
    CVPixelBufferLockBaseAddress(buffer, 0);
    auto* pixels = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    // 486 + 26 rows make 512, so this is the final byte of the allocation.
    pixels[1536 * 512 - 1] = 1;  // the last extended row is the buffer's own
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    CVPixelBufferRelease(buffer);
    CFRelease(attributes);
    // The dictionary holds its own references through the CFType callbacks; these are the ones
    // from CFNumberCreate.
    for (CFTypeRef number : numbers)
        CFRelease(number);
}
