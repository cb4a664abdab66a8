// The capture engine's play-through: where the preview goes, and each recorded frame drawn there with OpenGL. A
// 1080-line or 720-line frame recorded at half size shows every other line and pixel; any other shows one field.
#include "VlnCaptureEngin.h"

#include <algorithm>

namespace {

constexpr int kMinimumPreviewSide = 10;
constexpr int kMaximumMatrixType = 3;

// Luma above or below video range overshoots a byte: y = 255 with neutral chroma comes to 278 and
// is held at 255.
uint8_t clamp(int value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// One '2vuy' pixel (its luma and the chroma of its pair) as RGBA, video range.
void toRgba(int y, int cb, int cr, uint8_t* out)
{
    // The factors are BT.709 ones scaled by 256; adding 128 before the shift rounds. With neutral
    // chroma, y = 16 gives 0 and y = 235 gives (298 * 219 + 128) >> 8 = 255.
    const int c = 298 * (y - 16);
    const int d = cb - 128;
    const int e = cr - 128;
    out[0] = clamp((c + 459 * e + 128) >> 8);
    out[1] = clamp((c - 55 * d - 136 * e + 128) >> 8);
    out[2] = clamp((c + 541 * d + 128) >> 8);
    out[3] = 255;
}

}  // namespace

OSErr VlnCaptureEngin::setPlayThruOnOff(short state)
{
    m_playThruOn = state != 0;
    return noErr;
}

OSErr VlnCaptureEngin::setDestinationPort(CGrafPtr port)
{
    m_destinationPort = port;
    // Nothing is built here. The next compressOneFrameAsync during a recording with play-through
    // on rebuilds the context for the new port.
    m_glSetupNeeded = true;
    return noErr;
}

// A null rectangle keeps the previous one, but a null port clears the destination.
OSErr VlnCaptureEngin::setPlayThruGlobalRect(GWorldPtr port, const Rect* rect)
{
    if (rect)
        m_playThruRect = *rect;
    m_playThruDestination = port ? GetGWorldPixMap(port) : nullptr;
    return noErr;
}

OSErr VlnCaptureEngin::setPlayThruDestination(
    PixMapHandle dest, const Rect* destRect, const MatrixRecord* matrix, RgnHandle mask)
{
    if (m_input10Bit)
        return paramErr;  // no preview of 10-bit frames
    if (!dest || (!destRect && !matrix))
        return paramErr;
    Rect rect = {};
    // An explicit rectangle wins over the matrix, which is read only when there is none.
    if (destRect) {
        rect = *destRect;
    } else {
        // Types up to 3 only move and scale. Rotation, skew or perspective would not leave a
        // rectangle to draw into.
        if (GetMatrixType(matrix) > kMaximumMatrixType)
            return matrixErr;
        rect = m_digitizerRect;
        TransformRect(matrix, &rect, nullptr);
    }
    if (EmptyRect(&rect))
        return paramErr;
    RgnHandle copy = nullptr;
    // The engine keeps its own copy, so the caller may dispose of its region. It is made before
    // the old one is freed: if memory runs out, the old mask stays valid.
    if (mask) {
        copy = NewRgn();
        if (!copy)
            return MemError() ? MemError() : OSErr(memFullErr);
        CopyRgn(mask, copy);
    }
    if (m_mask)
        DisposeRgn(m_mask);
    m_mask = copy;
    RectMatrix(&m_playThruMatrix, &m_digitizerRect, &rect);
    // Sends the frame through the new matrix and back to a rectangle, which must match the
    // requested size and measure at least 10 pixels each way.
    Rect mapped = m_digitizerRect;
    TransformRect(&m_playThruMatrix, &mapped, nullptr);
    if (VlnRectWidth(mapped) < kMinimumPreviewSide || VlnRectHeight(mapped) < kMinimumPreviewSide
        || VlnRectWidth(mapped) != VlnRectWidth(rect) || VlnRectHeight(mapped) != VlnRectHeight(rect))
        return paramErr;
    m_playThruDestination = dest;
    m_playThruRect = rect;
    return noErr;
}

// Null outputs are skipped. The mask is the engine's own handle, disposed of by the next
// successful copy in setPlayThruDestination, so the caller must neither dispose of it nor keep it.
OSErr VlnCaptureEngin::getPlayThruDestination(
    PixMapHandle* dest, Rect* destRect, MatrixRecord* matrix, RgnHandle* mask) const
{
    if (dest)
        *dest = m_playThruDestination;
    if (destRect)
        *destRect = m_playThruRect;
    if (matrix)
        *matrix = m_playThruMatrix;
    if (mask)
        *mask = m_mask;
    return noErr;
}

void VlnCaptureEngin::destroyPreview()
{
    // The texture belongs to the context, which must be current for the deletion and is released
    // before being destroyed. Checking and clearing the handles one by one lets this run on a
    // preview that was never built or only half built.
    if (m_context) {
        aglSetCurrentContext(m_context);
        if (m_texture)
            glDeleteTextures(1, &m_texture);
        aglSetCurrentContext(nullptr);
        aglDestroyContext(m_context);
    }
    if (m_pixelFormat)
        aglDestroyPixelFormat(m_pixelFormat);
    m_texture = 0;
    m_context = nullptr;
    m_pixelFormat = nullptr;
}

// The preview's size: the compression bounds, no more than the frame holds.
void VlnCaptureEngin::previewSize(int* width, int* height, bool* half) const
{
    *half = VlnRectHeight(m_compressionBounds) == 360 || VlnRectHeight(m_compressionBounds) == 540;
    // Bounds of 960 by 540 on a 1920 by 1080 frame limit the picture to 960 by 540. Taking the
    // smaller sides keeps drawVideoFrame from reading past the frame when the bounds are larger.
    const int factor = *half ? 2 : 1;
    *width = std::min<int>(VlnRectWidth(m_compressionBounds), VlnRectWidth(m_digitizerRect) / factor);
    *height = std::min<int>(VlnRectHeight(m_compressionBounds), VlnRectHeight(m_digitizerRect) / factor);
}

void VlnCaptureEngin::buildPreview()
{
    destroyPreview();
    // Cleared before anything can fail, so a failed setup is not retried until the port is set
    // again; drawVideoFrame meanwhile draws nothing.
    m_glSetupNeeded = false;
    const GLint attributes[] = {AGL_RGBA, AGL_DOUBLEBUFFER, AGL_DEPTH_SIZE, 24, AGL_NONE};
    m_pixelFormat = aglChoosePixelFormat(nullptr, 0, attributes);
    m_context = m_pixelFormat ? aglCreateContext(m_pixelFormat, nullptr) : nullptr;
    if (!m_context)
        return;
    aglSetDrawable(m_context, m_destinationPort);
    aglSetCurrentContext(m_context);
    const GLint one = 1;
    // Swaps wait for the vertical retrace, which avoids tearing.
    aglSetInteger(m_context, AGL_SWAP_INTERVAL, &one);
    int width = 0, height = 0;
    bool half = false;
    previewSize(&width, &height, &half);
    glViewport(0, 0, width, height);
    // With both matrices at identity, the quad's corners at -1 and 1 reach the edges of the
    // viewport.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glEnable(GL_TEXTURE_2D);
    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Sets the texture's size for good. drawVideoFrame replaces its contents using the same width
    // and halving rule, so the two must change together.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, half ? height : height / 2, 0, GL_RGBA, GL_UNSIGNED_BYTE,
        m_stagingBuffer.data());
}

// Every other line of the '2vuy' frame (and every other pixel at half size) into the staging buffer as RGBA, then
// one textured quad over the whole port.
void VlnCaptureEngin::drawVideoFrame(Ptr data)
{
    if (!m_context || !m_texture)
        return;
    int width = 0, height = 0;
    bool half = false;
    previewSize(&width, &height, &half);
    // Even a full 1920 by 1080 picture fits the staging buffer, since only 540 rows are kept: 1920
    // * 540 * 4 = 4,147,200 bytes, its exact size.
    const int rows = half ? height : height / 2;
    // Two bytes a pixel holds for '2vuy' only; preview() keeps 10-bit frames away from here.
    const size_t pitch = size_t(VlnRectWidth(m_digitizerRect)) * 2;
    const int step = half ? 2 : 1;
    auto* source = reinterpret_cast<const uint8_t*>(data);
    for (int row = 0; row < rows; ++row) {
        const uint8_t* line = source + size_t(row) * 2 * pitch;
        for (int x = 0; x < width; ++x) {
            const int pixel = x * step;
            // Four bytes hold two pixels as Cb, Y0, Cr, Y1. Pixel 5 starts from byte 8, with its
            // luma at byte 11 and its chroma at bytes 8 and 10, shared with pixel 4.
            const uint8_t* pair = line + size_t(pixel / 2) * 4;
            toRgba(pair[1 + 2 * (pixel % 2)], pair[0], pair[2], &m_stagingBuffer[(size_t(row) * width + x) * 4]);
        }
    }
    aglSetCurrentContext(m_context);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, rows, GL_RGBA, GL_UNSIGNED_BYTE, m_stagingBuffer.data());
    glBegin(GL_QUADS);
    // Row 0 of the texture is the top line of the picture, so texture coordinate 0 goes with y =
    // 1; pairing it with -1 would show the image upside down.
    glTexCoord2f(0, 0);
    glVertex2f(-1, 1);
    glTexCoord2f(1, 0);
    glVertex2f(1, 1);
    glTexCoord2f(1, 1);
    glVertex2f(1, -1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, -1);
    glEnd();
    glFlush();
    aglSwapBuffers(m_context);
}
