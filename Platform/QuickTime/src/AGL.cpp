// AGL over Qt's OpenGL: each context has an off-screen surface and a frame buffer object of its port's size;
// swapping reads the picture back into the port's pixels.
#include "QtApplication.h"

#include <AGL/agl.h>

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

#include <cstring>
#include <memory>

// Lets AGL callers draw with OpenGL into a frame buffer object and get the result in a port's
// memory. A pixel format is chosen first and a context is created from it; aglSetDrawable then
// ties the context to a port and builds a frame of the port's size, and aglSwapBuffers copies that
// frame out. The current context and the last error are kept for each thread, and failing calls
// record an error that aglGetError hands out once.
struct AGLPixelFormatRecord {
    QSurfaceFormat format;
};

// Members are destroyed in reverse order, so the frame and the surface go before the context they
// depend on. The port is borrowed: it is never disposed of here.
struct AGLContextRecord {
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QOpenGLFramebufferObject> frame;
    AGLDrawable port = nullptr;
    GLint swapInterval = 0;
};

namespace {

thread_local GLenum t_error = AGL_NO_ERROR;
thread_local AGLContext t_current = nullptr;

GLboolean fail(GLenum error)
{
    t_error = error;
    return GL_FALSE;
}

// Binding the frame is what sends drawing to it; without that, commands would go to the off-screen
// surface's default frame buffer. A context with no drawable yet is still made current, with
// nothing bound.
bool makeCurrent(AGLContext ctx)
{
    if (!ctx->context->makeCurrent(ctx->surface.get()))
        return false;
    if (ctx->frame)
        ctx->frame->bind();
    return true;
}

// The picture into the port's 32-bit pixels, big-endian ARGB, top row first.
void copyToPort(AGLContext ctx)
{
    PixMapHandle pixMap = GetGWorldPixMap(ctx->port);
    auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pixMap));
    // A port without pixels or in another pixel format is left as it was, and no error is
    // recorded.
    if (!base || GetPixMapPixelFormat(pixMap) != k32ARGBPixelFormat)
        return;
    // toImage returns the picture with its top row first, and Format_ARGB32 gives the colours
    // without alpha multiplied in.
    QImage image = ctx->frame->toImage().convertToFormat(QImage::Format_ARGB32);
    long rowBytes = QTGetPixMapHandleRowBytes(pixMap);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The bytes are stored one by one because a QRgb is an integer in the processor's own
            // order. With rowBytes 64, pixel x = 3, y = 2 lands at 2 * 64 + 4 * 3 = 140, and
            // 0x80112233 becomes 80 11 22 33.
            uint8_t* p = base + y * rowBytes + 4 * x;
            p[0] = static_cast<uint8_t>(qAlpha(row[x]));
            p[1] = static_cast<uint8_t>(qRed(row[x]));
            p[2] = static_cast<uint8_t>(qGreen(row[x]));
            p[3] = static_cast<uint8_t>(qBlue(row[x]));
        }
    }
}

}  // namespace

extern "C" {

AGLPixelFormat aglChoosePixelFormat(const AGLDevice*, GLint, const GLint* attribs)
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setSwapBehavior(QSurfaceFormat::SingleBuffer);
    // A null list is accepted and leaves the defaults: single-buffered, with no sizes requested.
    for (const GLint* a = attribs; a && *a != AGL_NONE; ++a) {
        switch (*a) {
        case AGL_RGBA:
            format.setRedBufferSize(8);
            format.setGreenBufferSize(8);
            format.setBlueBufferSize(8);
            break;
        case AGL_DOUBLEBUFFER: format.setSwapBehavior(QSurfaceFormat::DoubleBuffer); break;
        case AGL_DEPTH_SIZE:
            // The size is the list's next element, so the pointer advances here and the loop's own
            // step then passes the value. In { AGL_DEPTH_SIZE, 24, AGL_NONE } the 24 is never
            // taken for an attribute.
            if (*++a < 0) {
                t_error = AGL_BAD_ATTRIBUTE;
                return nullptr;
            }
            format.setDepthBufferSize(*a);
            break;
        default: t_error = AGL_BAD_ATTRIBUTE; return nullptr;
        }
    }
    return new AGLPixelFormatRecord{format};
}

void aglDestroyPixelFormat(AGLPixelFormat pix) { delete pix; }

AGLContext aglCreateContext(AGLPixelFormat pix, AGLContext share)
{
    if (!pix) {
        t_error = AGL_BAD_ATTRIBUTE;
        return nullptr;
    }
    // Qt needs its application object before an off-screen surface can be created.
    QuickTimeLayer::ensureQtApplication();
    // Held by a unique_ptr until the end, so a failed creation frees the context and surface on
    // return.
    auto ctx = std::make_unique<AGLContextRecord>();
    ctx->context = std::make_unique<QOpenGLContext>();
    ctx->context->setFormat(pix->format);
    if (share)
        ctx->context->setShareContext(share->context.get());
    ctx->surface = std::make_unique<QOffscreenSurface>();
    ctx->surface->setFormat(pix->format);
    ctx->surface->create();
    if (!ctx->context->create() || !ctx->surface->isValid()) {
        t_error = AGL_BAD_ALLOC;
        return nullptr;
    }
    return ctx.release();
}

GLboolean aglDestroyContext(AGLContext ctx)
{
    if (!ctx)
        return fail(AGL_BAD_CONTEXT);
    // Cleared first, so that this thread's t_current does not point at a deleted record.
    if (t_current == ctx)
        aglSetCurrentContext(nullptr);
    // The frame's OpenGL objects can only be freed while their context is current.
    if (ctx->frame && ctx->context->makeCurrent(ctx->surface.get())) {
        ctx->frame.reset();
        ctx->context->doneCurrent();
    }
    delete ctx;
    return GL_TRUE;
}

GLboolean aglSetDrawable(AGLContext ctx, AGLDrawable draw)
{
    if (!ctx)
        return fail(AGL_BAD_CONTEXT);
    Rect bounds{};
    if (draw)
        GetPortBounds(draw, &bounds);
    int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    // Checked before anything changes, so a refused drawable leaves the previous port and frame
    // attached. A null drawable skips the check and detaches the context.
    if (draw && (width <= 0 || height <= 0))
        return fail(AGL_BAD_DRAWABLE);
    // Needed both to free the old frame and to create the new one.
    if (!ctx->context->makeCurrent(ctx->surface.get()))
        return fail(AGL_BAD_CONTEXT);
    ctx->frame.reset();
    ctx->port = draw;
    if (draw) {
        QOpenGLFramebufferObjectFormat format;
        if (ctx->context->format().depthBufferSize() > 0)
            format.setAttachment(QOpenGLFramebufferObject::Depth);
        ctx->frame = std::make_unique<QOpenGLFramebufferObject>(width, height, format);
        if (!ctx->frame->isValid()) {
            ctx->frame.reset();
            return fail(AGL_BAD_ALLOC);
        }
    }
    // The old frame's binding went with it, so a context in use must have the new frame bound
    // before its next drawing.
    if (t_current == ctx)
        makeCurrent(ctx);
    return GL_TRUE;
}

GLboolean aglSetCurrentContext(AGLContext ctx)
{
    if (!ctx) {
        if (t_current)
            t_current->context->doneCurrent();
        t_current = nullptr;
        return GL_TRUE;
    }
    if (!makeCurrent(ctx))
        return fail(AGL_BAD_CONTEXT);
    // Set only once Qt has accepted the context, so a failure leaves the recorded one unchanged.
    t_current = ctx;
    return GL_TRUE;
}

AGLContext aglGetCurrentContext(void) { return t_current; }

GLboolean aglSetInteger(AGLContext ctx, GLenum pname, const GLint* params)
{
    if (!ctx)
        return fail(AGL_BAD_CONTEXT);
    if (pname != AGL_SWAP_INTERVAL || !params)
        return fail(AGL_BAD_ATTRIBUTE);
    ctx->swapInterval = *params;  // no display to wait for: kept only
    return GL_TRUE;
}

void aglSwapBuffers(AGLContext ctx)
{
    if (!ctx || !ctx->frame || !ctx->port) {
        t_error = ctx ? AGL_BAD_DRAWABLE : AGL_BAD_CONTEXT;
        return;
    }
    if (!makeCurrent(ctx)) {
        t_error = AGL_BAD_CONTEXT;
        return;
    }
    // Drawing must be complete before the picture is read back.
    ctx->context->functions()->glFinish();
    copyToPort(ctx);
    if (t_current != ctx)
        ctx->context->doneCurrent();
}

GLenum aglGetError(void)
{
    // Reading clears the error. A successful call does not, so an error stays until it is asked
    // for.
    GLenum error = t_error;
    t_error = AGL_NO_ERROR;
    return error;
}

}  // extern "C"
