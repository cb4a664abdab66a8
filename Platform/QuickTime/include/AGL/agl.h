// AGL: OpenGL contexts that draw into a QuickDraw port (an off-screen world), on Qt. A context renders into a
// frame buffer of the port's size; aglSwapBuffers puts the picture into the port's pixels (32-bit worlds).
#pragma once

#include <GL/gl.h>
#include <QuickTime/QuickDraw.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AGLPixelFormatRecord* AGLPixelFormat;
typedef struct AGLContextRecord* AGLContext;
typedef CGrafPtr AGLDrawable;
typedef GDHandle AGLDevice;

enum {
    AGL_NONE = 0,
    AGL_RGBA = 4,
    AGL_DOUBLEBUFFER = 5,
    AGL_DEPTH_SIZE = 12,
    AGL_SWAP_INTERVAL = 222,
};
enum {
    AGL_NO_ERROR = 0,
    AGL_BAD_ATTRIBUTE = 10000,
    AGL_BAD_CONTEXT = 10004,
    AGL_BAD_DRAWABLE = 10006,
    AGL_BAD_ALLOC = 10016
};

// Attributes end with AGL_NONE; AGL_DEPTH_SIZE takes a value. Null when no such format can be made.
AGLPixelFormat aglChoosePixelFormat(const AGLDevice* gdevs, GLint ndev, const GLint* attribs);
void aglDestroyPixelFormat(AGLPixelFormat pix);
AGLContext aglCreateContext(AGLPixelFormat pix, AGLContext share);
GLboolean aglDestroyContext(AGLContext ctx);
// Draws into the port from now on (its size); a null port detaches the context.
GLboolean aglSetDrawable(AGLContext ctx, AGLDrawable draw);
GLboolean aglSetCurrentContext(AGLContext ctx);
AGLContext aglGetCurrentContext(void);
GLboolean aglSetInteger(AGLContext ctx, GLenum pname, const GLint* params);
void aglSwapBuffers(AGLContext ctx);
GLenum aglGetError(void);

#ifdef __cplusplus
}
#endif
