// An OpenGL view's frame buffer, read back into an image without a conversion of its pixels.
#include "GLFrameBuffer.h"

#include <QOpenGLContext>

namespace AppKit {

// The colour texture is asked for by the order of its pixels alone, with no size: blue, green, red, alpha in
// memory, as the image keeps them, which the system's GL then stores it in. So its read back is a plain copy, and
// the image is painted into the window as it is (on a software rasterizer, either conversion cost as much as the
// copy).
GLFrameBuffer::GLFrameBuffer(QSize size, bool depth) : m_size(size)
{
    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size.width(), size.height(), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
        nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &m_frameBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_frameBuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
    if (depth) {
        glGenRenderbuffers(1, &m_depth);
        glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, size.width(), size.height());
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depth);
    }
}

GLFrameBuffer::~GLFrameBuffer()
{
    glDeleteFramebuffers(1, &m_frameBuffer);
    glDeleteRenderbuffers(1, &m_depth);
    glDeleteTextures(1, &m_texture);
}

void GLFrameBuffer::bind()
{
    glBindFramebuffer(GL_FRAMEBUFFER, m_frameBuffer);
}

bool GLFrameBuffer::readsUpright()
{
    return QOpenGLContext::currentContext()->hasExtension("GL_MESA_pack_invert");
}

// Turned upright by the GL as it reads where it can, else in place.
void GLFrameBuffer::read(QImage& image)
{
    if (image.size() != m_size || image.format() != QImage::Format_ARGB32_Premultiplied)
        image = QImage(m_size, QImage::Format_ARGB32_Premultiplied);
    if (readsUpright()) {
        read(QRect(QPoint(0, 0), m_size), image.bits(), image.bytesPerLine());
        return;
    }
    bind();
    glReadPixels(0, 0, m_size.width(), m_size.height(), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, image.bits());
    image.mirror();
}

void GLFrameBuffer::read(const QRect& area, uchar* to, qsizetype bytesPerLine)
{
    bind();
    glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(bytesPerLine / 4));
    glReadPixels(area.x(), m_size.height() - area.y() - area.height(), area.width(), area.height(), GL_BGRA,
        GL_UNSIGNED_INT_8_8_8_8_REV, to);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_INVERT_MESA, GL_FALSE);
}

}  // namespace AppKit
