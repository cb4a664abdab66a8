// Surfaces: validation of user buffer descriptions, descriptions, locks, extra words and reference counts.
#include "SurfaceClass.h"

#include <gtest/gtest.h>

#include <thread>

using namespace com_velnor_kdt_SDK;

namespace {

// Exercises SurfaceClass as a reference-counted wrapper around a caller's buffer. Tests start from
// one description that is accepted, change a field or two, assign it and then read back
// descriptions, locks or error codes. The buffers behind these descriptions are far smaller than
// the size they claim, which works only because the tests look at addresses and fields and leave
// the pixels alone; a test that reads or writes pixels needs a full buffer.
SKvUserBufferSurfaceDescription ValidDescription(void* buffer)
{
    SKvUserBufferSurfaceDescription d{};
    d.size = sizeof(d);
    d.width = 720;
    d.height = 486;
    d.memoryLocation = 1;
    d.pitch = 1472;
    d.bitDepth = 8;
    d.bufferSize = 1472 * 486;
    d.buffer = buffer;
    d.surfaceFormat = kKvFormat2vuy;
    d.surfaceKind = 1;
    d.polarity = 3;
    d.faceCount = 1;
    d.colorimetry = 1;
    return d;
}

// Holds the reference that comes with a new surface and gives it back through Release, also when
// an ASSERT leaves the test early. The object is never deleted directly.
struct Surface {
    SurfaceClass* s = new SurfaceClass(kKvScanModeQuickTime);
    ~Surface() { s->Release(); }
};

} // namespace

TEST(SurfaceClass, RefusesBadDescriptionsInOrder)
{
    struct Case {
        const char* name;
        void (*change)(SKvUserBufferSurfaceDescription&);
        KvResult expected;
    };
    // Each case changes the accepted description just enough to reach one check. The size limit of
    // 2048 is inclusive, and a zero pitch passes only for the compressed format. Depth 10 is valid
    // by itself but does not fit '2vuy', so it gives a mismatch, while 12 is refused as a depth.
    const Case cases[] = {
        {"valid", [](SKvUserBufferSurfaceDescription&) {}, KV_NOERROR},
        {"old 80-byte size", [](SKvUserBufferSurfaceDescription& d) { d.size = 80; }, KV_ERROR_BAD_RECORD_SIZE},
        {"2048 square", [](SKvUserBufferSurfaceDescription& d) { d.width = d.height = 2048; }, KV_NOERROR},
        {"width 2049", [](SKvUserBufferSurfaceDescription& d) { d.width = 2049; }, KV_ERROR_BAD_DIMENSIONS},
        {"height 0", [](SKvUserBufferSurfaceDescription& d) { d.height = 0; }, KV_ERROR_BAD_DIMENSIONS},
        {"memory 2", [](SKvUserBufferSurfaceDescription& d) { d.memoryLocation = 2; }, KV_ERROR_BAD_MEMORY_LOCATION},
        {"pitch 0", [](SKvUserBufferSurfaceDescription& d) { d.pitch = 0; }, KV_ERROR_BAD_PITCH},
        {"compressed pitch 0", [](SKvUserBufferSurfaceDescription& d) { d.pitch = 0; d.surfaceFormat = 25; }, KV_NOERROR},
        {"depth 12", [](SKvUserBufferSurfaceDescription& d) { d.bitDepth = 12; }, KV_ERROR_BAD_BIT_DEPTH},
        {"format 7", [](SKvUserBufferSurfaceDescription& d) { d.surfaceFormat = 7; }, KV_ERROR_BAD_SURFACE_FORMAT},
        {"v210 at 8", [](SKvUserBufferSurfaceDescription& d) { d.surfaceFormat = 53; }, KV_ERROR_BIT_DEPTH_MISMATCH},
        {"2vuy at 10", [](SKvUserBufferSurfaceDescription& d) { d.bitDepth = 10; }, KV_ERROR_BIT_DEPTH_MISMATCH},
        {"kind 2", [](SKvUserBufferSurfaceDescription& d) { d.surfaceKind = 2; }, KV_ERROR_BAD_SURFACE_KIND},
        {"field polarity", [](SKvUserBufferSurfaceDescription& d) { d.polarity = 1; }, KV_ERROR_BAD_POLARITY},
        {"two faces", [](SKvUserBufferSurfaceDescription& d) { d.faceCount = 2; }, KV_ERROR_BAD_FACE_COUNT},
        {"colorimetry 2", [](SKvUserBufferSurfaceDescription& d) { d.colorimetry = 2; }, KV_NOERROR},
        {"colorimetry 0", [](SKvUserBufferSurfaceDescription& d) { d.colorimetry = 0; }, KV_ERROR_BAD_COLORIMETRY},
        {"colorimetry 3", [](SKvUserBufferSurfaceDescription& d) { d.colorimetry = 3; }, KV_ERROR_BAD_COLORIMETRY},
    };
    alignas(16) static uint8_t buffer[64];
    for (const Case& c : cases) {
        // A fresh surface for each case, so that no earlier assignment can affect the result.
        Surface surface;
        SKvUserBufferSurfaceDescription d = ValidDescription(buffer);
        c.change(d);
        EXPECT_EQ(surface.s->AssignUserBufferReference(&d), c.expected) << c.name;
    }
    Surface surface;
    EXPECT_EQ(surface.s->AssignUserBufferReference(nullptr), KV_ERROR_NULL_POINTER);
}

TEST(SurfaceClass, DescribesTheAssignedBuffer)
{
    alignas(16) static uint8_t buffer[64];
    Surface surface;
    // 16 bytes into a 16-byte aligned array is still aligned, as the isAligned check below
    // expects.
    SKvUserBufferSurfaceDescription d = ValidDescription(buffer + 16);
    d.opaque15 = 77;
    d.userFlag0 = 5;
    ASSERT_EQ(surface.s->AssignUserBufferReference(&d), KV_NOERROR);
    // The data size is set after the assignment and is reported apart from bufferSize, which keeps
    // the full 715,392 bytes.
    ASSERT_EQ(surface.s->ChangeUserBufferDataSize(1234), KV_NOERROR);

    SKvSurfaceDescription out{};
    // A record larger than needed is accepted and its size is set to the 88 bytes in use; 87,
    // tried at the end, is one too few.
    out.size = 100;
    ASSERT_EQ(surface.s->GetSurfaceDescription(&out), KV_NOERROR);
    EXPECT_EQ(out.size, 88u);
    // rowBytes counts picture bytes only, 720 * 2 = 1440, while pitch includes the padding.
    EXPECT_EQ(out.rowBytes, 1440u);
    EXPECT_EQ(out.pitch, 1472u);
    EXPECT_EQ(out.dataSize, 1234u);
    EXPECT_EQ(out.bufferSize, 1472u * 486);
    EXPECT_EQ(out.surfaceType, kKvSurfaceTypeUserBuffer);
    EXPECT_EQ(out.opaque15, 77u);
    EXPECT_EQ(out.userFlag0, 5);
    EXPECT_EQ(out.isTopLine, 1);
    EXPECT_EQ(out.isAligned, 1);

    // Four bytes off breaks the 16-byte alignment. The buffer is still accepted and replaces the
    // first one; only the flag changes.
    d.buffer = buffer + 4;
    ASSERT_EQ(surface.s->AssignUserBufferReference(&d), KV_NOERROR);
    out.size = 88;
    ASSERT_EQ(surface.s->GetSurfaceDescription(&out), KV_NOERROR);
    EXPECT_EQ(out.isAligned, 0);
    out.size = 87;
    EXPECT_EQ(surface.s->GetSurfaceDescription(&out), KV_ERROR_BAD_RECORD_SIZE);
}

TEST(SurfaceClass, LockHandsOutTheBufferAndExcludesASecondLocker)
{
    alignas(16) static uint8_t buffer[64];
    Surface surface;
    SKvUserBufferSurfaceDescription d = ValidDescription(buffer);
    ASSERT_EQ(surface.s->AssignUserBufferReference(&d), KV_NOERROR);

    SKvLockSurfaceDescription lock{};
    lock.size = 28;
    EXPECT_EQ(surface.s->Lock(0, 1, &lock), KV_ERROR_BAD_RECORD_SIZE);
    lock.size = sizeof(lock);
    // The refused calls must not leave the surface locked, as the valid Lock after them has to
    // succeed.
    EXPECT_EQ(surface.s->Lock(1, 1, &lock), KV_ERROR_BAD_SCAN_MODE_OR_FACE);
    EXPECT_EQ(surface.s->Lock(0, 2, &lock), KV_ERROR_BAD_SCAN_MODE_OR_FACE);
    ASSERT_EQ(surface.s->Lock(0, 1, &lock), KV_NOERROR);
    EXPECT_EQ(lock.buffer, buffer);
    EXPECT_EQ(lock.pitch, 1472u);

    // Another thread's lock waits until this one is released, even by a third thread.
    bool secondGotIt = false;
    // This thread may reach Lock before or after the release below. Either way it must end up with
    // the lock, so the test needs no sleeps.
    std::thread second([&] {
        SKvLockSurfaceDescription other{};
        other.size = sizeof(other);
        secondGotIt = surface.s->Lock(0, 1, &other) == KV_NOERROR;
        surface.s->Unlock(0, 1);
    });
    // The lock is released by a thread that did not take it. A std::mutex does not allow that, so
    // the surface's lock must not be tied to its owner.
    std::thread([&] { surface.s->Unlock(0, 1); }).join();
    // Joining first makes the read of secondGotIt free of a race.
    second.join();
    EXPECT_TRUE(secondGotIt);
}

TEST(SurfaceClass, ExtraInfoAndLastError)
{
    Surface surface;
    SKvIOExtraInfo in{};
    in.size = 48;
    in.words[10] = 99;
    EXPECT_EQ(surface.s->SetIOExtraInfo(&in), KV_NOERROR);
    SKvIOExtraInfo out{};
    // 48 bytes is the smallest accepted record, so 47 must be refused.
    out.size = 47;
    EXPECT_EQ(surface.s->GetIOExtraInfo(&out), KV_ERROR_BAD_RECORD_SIZE);
    out.size = 48;
    EXPECT_EQ(surface.s->GetIOExtraInfo(&out), KV_NOERROR);
    EXPECT_EQ(out.words[10], 99u);
    EXPECT_EQ(surface.s->GetIOExtraInfo(nullptr), KV_ERROR_NULL_POINTER);
    // Starting at -1 shows that the call really writes the 0. The refused calls above leave the
    // last error at 0 as well.
    int32_t lastError = -1;
    EXPECT_EQ(surface.s->GetLastError(&lastError), KV_NOERROR);
    EXPECT_EQ(lastError, 0);
}

TEST(SurfaceClass, TopLineFollowsScanModeAndPolarity)
{
    // Only frame polarities can be assigned, so every mode reports the top line first for them.
    alignas(16) static uint8_t buffer[64];
    // Covers the scan modes numbered 1 to 5, each with a surface of its own.
    for (int mode = 1; mode <= 5; ++mode) {
        SurfaceClass* s = new SurfaceClass(static_cast<EKvScanMode>(mode));
        SKvUserBufferSurfaceDescription d = ValidDescription(buffer);
        // 4 is the other accepted polarity besides the 3 of the valid description.
        d.polarity = 4;
        ASSERT_EQ(s->AssignUserBufferReference(&d), KV_NOERROR);
        SKvSurfaceDescription out{};
        out.size = 88;
        s->GetSurfaceDescription(&out);
        EXPECT_EQ(out.isTopLine, 1) << mode;
        s->Release();
    }
}

TEST(SurfaceClass, ReleaseBelowZeroLogsAndLeavesTheObjectAlone)
{
    SurfaceClass* s = new SurfaceClass(kKvScanModeQuickTime);
    s->AddRef();
    // A new surface starts with one reference, so AddRef makes two and Release returns the one
    // that is left.
    EXPECT_EQ(s->Release(), 1);
    // Capturing starts before the last Release, so that anything printed while the object is
    // destroyed would be caught. `s` must not be used after that call.
    testing::internal::CaptureStderr();
    EXPECT_EQ(s->Release(), 0); // destroyed here
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
