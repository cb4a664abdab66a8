// OpenGL views over QOpenGLWidget: Qt makes the context and composes the frame; the view's methods draw.
#include <AppKit/NSOpenGLView.h>

#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QSurfaceFormat>

namespace {

class GLWidget : public QOpenGLWidget {
public:
    explicit GLWidget(NSOpenGLView* view) : m_view(view) {}
    void forget() { m_view = nullptr; }

protected:
    void initializeGL() override
    {
        if (m_view)
            m_view->prepareOpenGL();
    }
    void resizeGL(int width, int height) override
    {
        glViewport(0, 0, width, height);
        if (m_view)
            m_view->reshape();
    }
    void paintGL() override
    {
        if (m_view)
            m_view->drawRect(m_view->bounds());
    }

private:
    NSOpenGLView* m_view;
};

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
    if (m_view && QOpenGLContext::currentContext() != glWidget(m_view)->context())
        glWidget(m_view)->update();
}

void NSOpenGLContext::setValues(const GLint*, NSOpenGLContextParameter)
{
    // Qt paces the frames of the window it composes into; the swap interval is its business.
}

NSOpenGLView::NSOpenGLView(NSRect frame, NSOpenGLPixelFormat* format)
    : NSView(frame, new GLWidget(this)), m_context(new NSOpenGLContext(this)), m_format(format)
{
    glWidget(this)->setFormat(surfaceFormat(format));
}

NSOpenGLView::~NSOpenGLView()
{
    glWidget(this)->forget();
    m_context->release();
}
