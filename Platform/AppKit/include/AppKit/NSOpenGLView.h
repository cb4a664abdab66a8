// A view that draws with OpenGL: its context is current in prepareOpenGL, reshape and drawRect.
#pragma once

#include <AppKit/NSView.h>
#include <OpenGL/gl.h>

#include <cstdint>

typedef uint32_t NSOpenGLPixelFormatAttribute;
enum : uint32_t { NSOpenGLPFADoubleBuffer = 5, NSOpenGLPFAColorSize = 8, NSOpenGLPFAAlphaSize = 11,
                  NSOpenGLPFADepthSize = 12, NSOpenGLPFAAccelerated = 73, NSOpenGLPFANoRecovery = 72 };
typedef NSInteger NSOpenGLContextParameter;
enum : NSInteger { NSOpenGLCPSwapInterval = 222 };

class NSOpenGLPixelFormat : public NSObject {
public:
    // A list of attributes ended by 0; sizes follow their attribute.
    explicit NSOpenGLPixelFormat(const NSOpenGLPixelFormatAttribute* attributes);
    int colorSize() const { return m_color; }
    int alphaSize() const { return m_alpha; }
    int depthSize() const { return m_depth; }

private:
    int m_color = 24, m_alpha = 8, m_depth = 0;
};

class NSOpenGLView;

class NSOpenGLContext : public NSObject {
public:
    explicit NSOpenGLContext(NSOpenGLView* view) : m_view(view) {}
    void makeCurrentContext();
    static void clearCurrentContext();
    // Shows what was drawn: at the end of drawRect it is shown anyway; outside it, the view redraws.
    void flushBuffer();
    void setValues(const GLint* values, NSOpenGLContextParameter parameter);
    void update() {}
    NSOpenGLView* view() const { return m_view; }

private:
    NSOpenGLView* m_view;
};

class NSOpenGLView : public NSView {
public:
    NSOpenGLView(NSRect frame, NSOpenGLPixelFormat* format);
    ~NSOpenGLView() override;

    NSOpenGLContext* openGLContext() const { return m_context; }
    NSOpenGLPixelFormat* pixelFormat() const { return m_format; }
    // Once, with the context current, before the first reshape and drawing.
    virtual void prepareOpenGL() {}
    // With the context current, when the view's size changed (the viewport is already set to the bounds).
    virtual void reshape() {}
    virtual void update() {}
    void clearGLContext() {}

private:
    NSOpenGLContext* m_context;  // owned
    NSRef<NSOpenGLPixelFormat> m_format;
};
