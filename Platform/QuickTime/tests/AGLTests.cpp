// AGL draws into an off-screen world: what OpenGL clears and draws is in the world's pixels after the swap.
// Runs under a display server (xvfb-run), where Qt has OpenGL.
#include <AGL/agl.h>
#include <QuickTime/QuickTime.h>

#include <gtest/gtest.h>

namespace {

TEST(AGL, ASwapPutsThePictureIntoThePort)
{
    // A Rect is given as top, left, bottom, right, so this is 16 wide and 8 high, as the viewport
    // below.
    Rect bounds{0, 0, 8, 16};
    GWorldPtr world = nullptr;
    ASSERT_EQ(noErr, QTNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
    const GLint attributes[] = {AGL_RGBA, AGL_DOUBLEBUFFER, AGL_DEPTH_SIZE, 24, AGL_NONE};
    AGLPixelFormat format = aglChoosePixelFormat(nullptr, 0, attributes);
    ASSERT_NE(nullptr, format);
    AGLContext context = aglCreateContext(format, nullptr);
    ASSERT_NE(nullptr, context);
    ASSERT_TRUE(aglSetDrawable(context, world));
    ASSERT_TRUE(aglSetCurrentContext(context));
    const GLint one = 1;
    EXPECT_TRUE(aglSetInteger(context, AGL_SWAP_INTERVAL, &one));
    glViewport(0, 0, 16, 8);
    // Opaque red, which in the world's ARGB byte order must read FF FF 00 00.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    aglSwapBuffers(context);
    EXPECT_EQ(GLenum(AGL_NO_ERROR), aglGetError());
    PixMapHandle pixMap = GetGWorldPixMap(world);
    auto* pixels = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pixMap));
    long rowBytes = QTGetPixMapHandleRowBytes(pixMap);
    // The four corners are read, so a picture that is too small, shifted or copied with the wrong
    // row bytes shows up.
    for (int y : {0, 7})
        for (int x : {0, 15}) {
            const uint8_t* p = pixels + y * rowBytes + 4 * x;
            EXPECT_EQ(0xFF, p[0]);
            EXPECT_EQ(0xFF, p[1]);
            EXPECT_EQ(0x00, p[2]);
            EXPECT_EQ(0x00, p[3]);
        }
    // An attribute that is not known must give no format and leave its error for aglGetError.
    const GLint bad[] = {12345, AGL_NONE};
    EXPECT_EQ(nullptr, aglChoosePixelFormat(nullptr, 0, bad));
    EXPECT_EQ(GLenum(AGL_BAD_ATTRIBUTE), aglGetError());
    // The context is let go as the current one before it is destroyed, and the world it draws into
    // is disposed last.
    aglSetCurrentContext(nullptr);
    EXPECT_TRUE(aglDestroyContext(context));
    aglDestroyPixelFormat(format);
    DisposeGWorld(world);
}

}  // namespace
