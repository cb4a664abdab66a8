// The current drawing context over a QPainter, y-up unless the view is flipped.
#include <AppKit/NSGraphicsContext.h>

#include "DrawingState.h"

#include <AppKit/NSColor.h>

#include <QPainter>

namespace {
// Keeps, for each thread, the context that drawing goes to, and the drawing state of each context.
// A Scope makes a new context over a painter current and puts the previous one back when it ends,
// so scopes nest and must end in reverse order. Drawing states form a stack that is saved and
// restored in step with the painter's own.
thread_local NSGraphicsContext* t_current = nullptr;
}

NSGraphicsContext::NSGraphicsContext(QPainter& painter, bool flipped)
    : m_painter(painter), m_flipped(flipped), m_states(std::make_unique<AppKit::DrawingStack>())
{
}

NSGraphicsContext::~NSGraphicsContext() = default;

AppKit::DrawingStack& drawingStackOf(NSGraphicsContext* context)
{
    return *context->m_states;
}

namespace AppKit {

DrawingState& drawingState(NSGraphicsContext* context)
{
    // Refers to the top of the stack, so do not hold it across a save or restore: another state is
    // current afterwards.
    return drawingStackOf(context).states.back();
}

QColor qtColor(const NSColor* color)
{
    return QColor::fromRgbF(float(color->redComponent()), float(color->greenComponent()),
                            float(color->blueComponent()), float(color->alphaComponent()));
}

}  // namespace AppKit

NSGraphicsContext* NSGraphicsContext::currentContext()
{
    return t_current;
}

void NSGraphicsContext::saveGraphicsState()
{
    if (!t_current)
        return;
    t_current->m_painter.save();
    auto& states = t_current->m_states->states;
    // The new top starts as a copy, so the colours stay as they were until changed.
    states.push_back(states.back());
}

void NSGraphicsContext::restoreGraphicsState()
{
    // The bottom state is never popped, as drawingState needs one to return.
    if (!t_current || t_current->m_states->states.size() < 2)
        return;
    t_current->m_painter.restore();
    t_current->m_states->states.pop_back();
}

void NSGraphicsContext::setImageInterpolation(NSImageInterpolation interpolation)
{
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, interpolation != NSImageInterpolationNone);
}

void NSGraphicsContext::setShouldAntialias(bool antialias)
{
    m_painter.setRenderHint(QPainter::Antialiasing, antialias);
}

NSGraphicsContext::Scope::Scope(QPainter& painter, double height, bool flipped)
    : m_context(new NSGraphicsContext(painter, flipped)), m_previous(t_current)
{
    if (!flipped) {
        // Turns y upwards from the bottom edge: at height 100, y 0 lands on the painter's 100 and
        // y 100 on its 0.
        painter.translate(0, height);
        painter.scale(1, -1);
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    t_current = m_context;
}

NSGraphicsContext::Scope::~Scope()
{
    t_current = m_previous;
    m_context->release();
}

void NSGraphicsContext::beginUpright(NSRect rect)
{
    // Saved for a flipped context too, since endUpright restores in either case; the two calls
    // must pair.
    m_painter.save();
    if (!m_flipped) {
        // Mirror about the rectangle's middle line, so the rectangle stays where it was with y running down.
        m_painter.translate(0, 2 * rect.origin.y + rect.size.height);
        // With origin 10 and height 20, y becomes 40 - y: the edges 10 and 30 change places.
        m_painter.scale(1, -1);
    }
}

void NSGraphicsContext::endUpright()
{
    m_painter.restore();
}
