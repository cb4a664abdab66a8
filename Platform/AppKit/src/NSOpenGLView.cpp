// OpenGL views drawn off screen: the view's methods draw into a frame buffer of the view's size, which its widget
// paints as an image among the window's other widgets.
#include <AppKit/NSOpenGLView.h>

#include "GLFrameBuffer.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QSurfaceFormat>
#include <QWidget>

#include <memory>

namespace {

QSurfaceFormat surfaceFormat(const NSOpenGLPixelFormat* format)
{
    // The programs' shaders and rectangle textures are of the compatibility profile.
    QSurfaceFormat surface;
    surface.setRenderableType(QSurfaceFormat::OpenGL);
    surface.setProfile(QSurfaceFormat::CompatibilityProfile);
    surface.setVersion(2, 1);
    surface.setAlphaBufferSize(format ? format->alphaSize() : 8);
    surface.setDepthBufferSize(format ? format->depthSize() : 0);
    return surface;
}

// Not a QOpenGLWidget: with one in it, Qt composes the whole window through OpenGL at every frame the view draws,
// which on a software rasterizer costs the capture's preview several times its own drawing.
class GLWidget : public QWidget {
public:
    GLWidget(NSOpenGLView* view, const NSOpenGLPixelFormat* format) : m_view(view), m_format(surfaceFormat(format))
    {
        setAttribute(Qt::WA_OpaquePaintEvent);  // the image covers the view
    }
    ~GLWidget() override
    {
        if (m_context && makeCurrent()) {
            m_context->doneCurrent();
        }
    }
    void forget() { m_view = nullptr; }
    bool isDrawing() const { return m_drawing; }

    // The view's context current, drawing into its frame buffer; false when the platform has no OpenGL. The view
    // prepares its context the first time, also when that is before its first drawing (to fill a texture).
    bool makeCurrent()
    {
        if (!m_context) {
            m_context = std::make_unique<QOpenGLContext>();
            m_context->setFormat(m_format);
            m_surface = std::make_unique<QOffscreenSurface>();
            if (m_context->create()) {
                m_surface->setFormat(m_context->format());
                m_surface->create();
            }
        }
        if (!m_context->isValid() || !m_surface->isValid() || !m_context->makeCurrent(m_surface.get()))
            return false;
        if (m_frameBuffer)
            m_frameBuffer->bind();
        if (!m_prepared && m_view) {
            m_prepared = true;
            m_view->prepareOpenGL();
        }
        return true;
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        if (!m_view || size().isEmpty() || !makeCurrent()) {
            painter.fillRect(rect(), Qt::black);
            return;
        }
        if (!m_frameBuffer || m_frameBuffer->size() != size())
            resizeFrameBuffer();
        m_drawing = true;
        m_view->drawRect(m_view->bounds());
        m_drawing = false;
        if (readIntoWindow(painter, event->region()))
            return;
        m_frameBuffer->read(m_image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(rect(), m_image);
    }

private:
    // The window's painting goes into its backing store, an image of 32-bit pixels in which this widget lies at an
    // offset: the view's pixels are read straight into it, the one copy of them on the way to the screen (through
    // an image of our own, they were copied twice). Elsewhere (a grab into a pixmap, another pixel format, a
    // scaled screen): false.
    bool readIntoWindow(QPainter& painter, const QRegion& region)
    {
        QPaintEngine* engine = painter.paintEngine();
        QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
        const QTransform transform = painter.deviceTransform();
        if (!device || device->devType() != QInternal::Image || transform.type() > QTransform::TxTranslate
            || !AppKit::GLFrameBuffer::readsUpright())
            return false;
        auto* image = static_cast<QImage*>(device);
        if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
            return false;
        const QPoint offset(qRound(transform.dx()), qRound(transform.dy()));
        QRegion target = region.intersected(rect()).translated(offset).intersected(image->rect());
        if (!engine->systemClip().isEmpty())
            target &= engine->systemClip();
        for (const QRect& area : target)
            m_frameBuffer->read(area.translated(-offset), image->scanLine(area.top()) + area.left() * 4,
                image->bytesPerLine());
        return true;
    }

    // At every size: the viewport, then the view's reshape.
    void resizeFrameBuffer()
    {
        m_frameBuffer = std::make_unique<AppKit::GLFrameBuffer>(size(), m_format.depthBufferSize() > 0);
        glViewport(0, 0, width(), height());
        m_view->reshape();
    }

    NSOpenGLView* m_view;
    QSurfaceFormat m_format;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<AppKit::GLFrameBuffer> m_frameBuffer;
    QImage m_image;  // what the view drew, as its widget paints it
    bool m_prepared = false;
    bool m_drawing = false;
};

GLWidget* glWidget(NSOpenGLView* view)
{
    return static_cast<GLWidget*>(view->widget());
}

}  // namespace

NSOpenGLPixelFormat::NSOpenGLPixelFormat(const NSOpenGLPixelFormatAttribute* attributes)
{
    for (const NSOpenGLPixelFormatAttribute* a = attributes; a && *a; ++a) {
        switch (*a) {
        case NSOpenGLPFAColorSize: m_color = int(*++a); break;
        case NSOpenGLPFAAlphaSize: m_alpha = int(*++a); break;
        case NSOpenGLPFADepthSize: m_depth = int(*++a); break;
        default: break;  // flags without a value
        }
    }
}

void NSOpenGLContext::makeCurrentContext()
{
    if (m_view)
        glWidget(m_view)->makeCurrent();
}

void NSOpenGLContext::clearCurrentContext()
{
    if (QOpenGLContext* current = QOpenGLContext::currentContext())
        current->doneCurrent();
}

void NSOpenGLContext::flushBuffer()
{
    if (m_view && !glWidget(m_view)->isDrawing())
        glWidget(m_view)->update();
}

void NSOpenGLContext::setValues(const GLint*, NSOpenGLContextParameter)
{
    // The view is shown with the window's other widgets, as Qt paces them: there is no swap to time.
}

NSOpenGLView::NSOpenGLView(NSRect frame, NSOpenGLPixelFormat* format)
    : NSView(frame, new GLWidget(this, format)), m_context(new NSOpenGLContext(this)), m_format(format)
{
}

NSOpenGLView::~NSOpenGLView()
{
    glWidget(this)->forget();
    m_context->release();
}
