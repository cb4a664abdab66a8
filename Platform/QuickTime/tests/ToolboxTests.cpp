// Toolbox basics: handles with their state and errors, Fixed arithmetic, matrices, Pascal strings, Gestalt.
#include <QuickTime/QuickTime.h>

#include <gtest/gtest.h>

#include <cstring>

// Exercises the Toolbox calls directly and compares their results with worked values. The handle
// tests read MemError straight after the call they check, because it reports on the latest Memory
// Manager call and the next one replaces it. Each test makes its own handles, records or worlds
// and disposes of what it allocated, so no state passes from one test to another.
TEST(Handles, GrowKeepingTheirBytesAndReportEachCallsError)
{
    Handle h = NewHandleClear(4);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(noErr, MemError());
    memcpy(*h, "abcd", 4);
    // Growing from 4 bytes to 1 MiB may move the block, so the checks below dereference h afresh
    // instead of keeping an earlier pointer.
    SetHandleSize(h, 1 << 20);
    EXPECT_EQ(noErr, MemError());
    EXPECT_EQ(0, memcmp(*h, "abcd", 4));
    EXPECT_EQ(0, (*h)[4]);
    HLock(h);
    // kHandleLockedBit is a bit number, hence the shift to make a mask.
    EXPECT_TRUE(HGetState(h) & (1 << kHandleLockedBit));
    SetHandleSize(h, 2 << 20);  // a locked block cannot move
    EXPECT_EQ(memFullErr, MemError());
    HUnlock(h);
    EXPECT_TRUE(IsHandleValid(h));
    DisposeHandle(h);
    EXPECT_FALSE(IsHandleValid(h));
    // A disposed handle and a null one both give size 0, as an empty handle would; only MemError
    // tells the cases apart.
    EXPECT_EQ(0, GetHandleSize(h));
    EXPECT_EQ(memWZErr, MemError());
    EXPECT_EQ(0, GetHandleSize(nullptr));
    EXPECT_EQ(nilHandleErr, MemError());
    EXPECT_EQ(nullptr, NewHandle(-1));
    EXPECT_EQ(paramErr, MemError());
}

TEST(Handles, CopyAndAppend)
{
    Handle h = nullptr;
    ASSERT_EQ(noErr, PtrToHand("xy", &h, 2));
    ASSERT_EQ(noErr, PtrAndHand("z", h, 1));
    // HandToHand replaces the handle it is given with one to a duplicate. The variable starts as
    // an alias of h and ends as a second block, so both need disposing.
    Handle copy = h;
    ASSERT_EQ(noErr, HandToHand(&copy));
    EXPECT_NE(h, copy);
    ASSERT_EQ(3, GetHandleSize(copy));
    EXPECT_EQ(0, memcmp(*copy, "xyz", 3));
    DisposeHandle(h);
    DisposeHandle(copy);
}

TEST(FixedMath, SaturatesAndRoundsAsTheToolboxDoes)
{
    struct Case {
        Fixed a, b, quotient;
    };
    // Fixed has 16 fraction bits: 3/2 is 1.5, or 0x18000, and -1/4 is -0x4000. A zero divisor
    // saturates by the sign of the dividend. In the last case 0x100 is 1/256, so the quotient
    // would be near 8388608, far above the limit just under 32768.
    for (const Case& c : {Case{Long2Fix(3), Long2Fix(2), 0x18000}, Case{Long2Fix(-1), Long2Fix(4), -0x4000},
             Case{Long2Fix(1), 0, INT32_MAX}, Case{Long2Fix(-1), 0, INT32_MIN}, Case{0x7FFFFFFF, 0x100, INT32_MAX}})
        EXPECT_EQ(c.quotient, FixDiv(c.a, c.b)) << c.a << "/" << c.b;
    // Halves round away from zero: 1.5 gives 2 and -1.5 gives -2, while 0x17FFF, one step below
    // 1.5, gives 1.
    EXPECT_EQ(2, FixRound(0x18000));
    EXPECT_EQ(-2, FixRound(-0x18000));
    EXPECT_EQ(1, FixRound(0x17FFF));
    EXPECT_EQ(Long2Fix(6), FixMul(Long2Fix(2), Long2Fix(3)));
    EXPECT_EQ(INT32_MAX, X2Fix(1e12));
    EXPECT_DOUBLE_EQ(1.5, Fix2X(0x18000));
}

TEST(Matrix, RectMatrixMapsOneRectangleOntoAnotherAndNamesItsType)
{
    Rect source{0, 0, 486, 720}, destination{0, 0, 1080, 1920};
    MatrixRecord m;
    RectMatrix(&m, &source, &destination);
    EXPECT_EQ(scaleMatrixType, GetMatrixType(&m));
    Rect r = source;
    EXPECT_TRUE(TransformRect(&m, &r, nullptr));
    EXPECT_EQ(1080, r.bottom);
    EXPECT_EQ(1920, r.right);
    // The same 486 by 720 size (496 - 10 and 740 - 20), so only an offset remains and the type is
    // translate.
    Rect moved{10, 20, 496, 740};
    RectMatrix(&m, &source, &moved);
    EXPECT_EQ(translateMatrixType, GetMatrixType(&m));
    SetIdentityMatrix(&m);
    EXPECT_EQ(identityMatrixType, GetMatrixType(&m));
    // An off-diagonal term shears the rectangle; the result is no longer a rectangle, which
    // TransformRect reports by returning false.
    m.matrix[0][1] = fixed1;
    EXPECT_EQ(linearMatrixType, GetMatrixType(&m));
    r = source;
    EXPECT_FALSE(TransformRect(&m, &r, nullptr));
}

TEST(PascalStrings, ConvertBothWaysAndCutAt255)
{
    Str255 p;
    std::string longText(300, 'a');
    CopyCStringToPascal(longText.c_str(), p);
    EXPECT_EQ(255, p[0]);
    // Room for the 255 characters a length byte can count, plus the terminator.
    char c[256];
    CopyPascalStringToC(p, c);
    EXPECT_EQ(std::string(255, 'a'), c);
    Str255 a, b;
    c2pstrcpy(a, "Velnor");
    c2pstrcpy(b, "VELNOR");
    // The third argument makes the comparison case sensitive, the fourth makes it heed diacritics.
    EXPECT_TRUE(EqualString(a, b, false, true));
    EXPECT_FALSE(EqualString(a, b, true, true));
}

TEST(Gestalt, AnswersTheSystemVersionTheComponentsNeed)
{
    SInt32 version = 0;
    ASSERT_EQ(noErr, Gestalt(gestaltSystemVersion, &version));
    // The version is binary-coded decimal: 0x1050 reads as 10.5.0.
    EXPECT_GE(version, 0x1050);
    EXPECT_EQ(gestaltUndefSelectorErr, Gestalt('none', &version));
}

TEST(QuickDraw, WorldsAlignTheirRowsAndKeepWideRowsBesideThePixelMap)
{
    Rect bounds{0, 0, 1080, 1920};
    GWorldPtr world = nullptr;
    ASSERT_EQ(noErr, QTNewGWorld(&world, k422YpCbCr10CodecType, &bounds, nullptr, nullptr, 0));
    PixMapHandle pm = GetGWorldPixMap(world);
    // This format packs 6 pixels into 16 bytes: 1920 / 6 * 16 = 5120, already a multiple of 128.
    EXPECT_EQ(5120, QTGetPixMapHandleRowBytes(pm));
    EXPECT_NE(nullptr, GetPixBaseAddr(pm));
    EXPECT_EQ(OSType(k422YpCbCr10CodecType), GetPixMapPixelFormat(pm));
    DisposeGWorld(world);
    // A codec's own type has no pixels here but the world still stands.
    ASSERT_EQ(noErr, QTNewGWorld(&world, 'apch', &bounds, nullptr, nullptr, 0));
    EXPECT_EQ(nullptr, GetPixBaseAddr(GetGWorldPixMap(world)));
    DisposeGWorld(world);
}
