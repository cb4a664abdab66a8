// The context drawing goes to: the view being drawn (or an image being drawn into), with its colour and state.
#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>

#include <memory>

class QPainter;
namespace AppKit {
struct DrawingStack;
}

typedef NSUInteger NSCompositingOperation;
enum : NSUInteger { NSCompositeClear = 0, NSCompositeCopy = 1, NSCompositeSourceOver = 2 };
typedef NSUInteger NSImageInterpolation;
enum : NSUInteger { NSImageInterpolationDefault = 0, NSImageInterpolationNone = 1, NSImageInterpolationLow = 2,
                    NSImageInterpolationHigh = 3 };

class NSGraphicsContext : public NSObject {
public:
    // The context of the drawing in progress on this thread; nil outside drawing.
    static NSGraphicsContext* currentContext();
    static void saveGraphicsState();
    static void restoreGraphicsState();

    void setImageInterpolation(NSImageInterpolation interpolation);
    void setShouldAntialias(bool antialias);
    void flushGraphics() {}

    // AppKit's own: a context over a painter, current for as long as the scope lives. `flipped` says whether
    // the painter's y axis already runs down, as for a flipped view.
    class Scope {
    public:
        Scope(QPainter& painter, double height, bool flipped);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        NSGraphicsContext* m_context;
        NSGraphicsContext* m_previous;
    };
    QPainter& painter() const { return m_painter; }
    bool isFlipped() const { return m_flipped; }
    // Runs `draw` with y running down inside `rect` (text and images are drawn upright whatever the context).
    template <class Draw>
    void drawUpright(NSRect rect, Draw draw);

private:
    NSGraphicsContext(QPainter& painter, bool flipped);
    ~NSGraphicsContext() override;
    void beginUpright(NSRect rect);
    void endUpright();
    friend AppKit::DrawingStack& drawingStackOf(NSGraphicsContext* context);
    QPainter& m_painter;
    bool m_flipped;
    std::unique_ptr<AppKit::DrawingStack> m_states;
};

template <class Draw>
void NSGraphicsContext::drawUpright(NSRect rect, Draw draw)
{
    beginUpright(rect);
    draw();
    endUpright();
}
