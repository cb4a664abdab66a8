// An OpenGL view's frame buffer: a colour texture, and a depth buffer when the view's pixel format asks for one.
#pragma once

#include <OpenGL/gl.h>

#include <QImage>
#include <QRect>
#include <QSize>

namespace AppKit {

class GLFrameBuffer {
public:
    // Made in the current context, and bound.
    GLFrameBuffer(QSize size, bool depth);
    ~GLFrameBuffer();
    GLFrameBuffer(const GLFrameBuffer&) = delete;
    GLFrameBuffer& operator=(const GLFrameBuffer&) = delete;

    QSize size() const { return m_size; }
    void bind();
    // What was drawn, top line first, into an image of the buffer's size (made or remade as needed).
    void read(QImage& image);
    // Whether the GL turns the lines upright as it reads them, which reading into lines of another image needs.
    static bool readsUpright();
    // What was drawn in `area` (top-down, in the buffer) as 32-bit pixels blue first: `to` is where the area's top
    // left pixel goes, `bytesPerLine` the stride of the lines there. Only where the GL reads upright.
    void read(const QRect& area, uchar* to, qsizetype bytesPerLine);

private:
    QSize m_size;
    GLuint m_frameBuffer = 0, m_texture = 0, m_depth = 0;
};

}  // namespace AppKit
