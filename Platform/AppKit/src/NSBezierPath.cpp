// Bezier paths over QPainterPath, drawn with the current context's fill and stroke colours.
#include <AppKit/NSBezierPath.h>

#include "DrawingState.h"

#include <AppKit/NSAffineTransform.h>
#include <AppKit/NSGraphicsContext.h>

#include <QPainter>
#include <QPainterPath>

namespace {

// Read when a path is constructed; changing it leaves existing paths at the width they have.
CGFloat s_defaultLineWidth = 1.0;

QRectF qtRect(NSRect r)
{
    return QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height);
}

}  // namespace

NSBezierPath::NSBezierPath() : m_path(std::make_unique<QPainterPath>()), m_lineWidth(s_defaultLineWidth) {}

NSBezierPath::~NSBezierPath() = default;

NSBezierPath* NSBezierPath::bezierPath()
{
    // The path is autoreleased, so a caller that keeps it must retain it.
    return NSAutoreleased<NSBezierPath>();
}

NSBezierPath* NSBezierPath::bezierPathWithRect(NSRect rect)
{
    NSBezierPath* path = bezierPath();
    path->appendBezierPathWithRect(rect);
    return path;
}

NSBezierPath* NSBezierPath::bezierPathWithOvalInRect(NSRect rect)
{
    NSBezierPath* path = bezierPath();
    path->appendBezierPathWithOvalInRect(rect);
    return path;
}

NSBezierPath* NSBezierPath::bezierPathWithRoundedRect(NSRect rect, CGFloat xRadius, CGFloat yRadius)
{
    NSBezierPath* path = bezierPath();
    // The radii are lengths, not percentages of the rectangle, as Qt's size mode is absolute by
    // default.
    path->m_path->addRoundedRect(qtRect(rect), xRadius, yRadius);
    return path;
}

void NSBezierPath::fillRect(NSRect rect)
{
    bezierPathWithRect(rect)->fill();
}

void NSBezierPath::strokeRect(NSRect rect)
{
    // The line is centred on the rectangle's edge: at width 1, a left edge at x = 10 is painted
    // from 9.5 to 10.5.
    bezierPathWithRect(rect)->stroke();
}

void NSBezierPath::strokeLineFromPoint(NSPoint from, NSPoint to)
{
    NSBezierPath* path = bezierPath();
    path->moveToPoint(from);
    path->lineToPoint(to);
    path->stroke();
}

void NSBezierPath::setDefaultLineWidth(CGFloat width)
{
    s_defaultLineWidth = width;
}

CGFloat NSBezierPath::defaultLineWidth()
{
    return s_defaultLineWidth;
}

void NSBezierPath::moveToPoint(NSPoint point)
{
    m_path->moveTo(point.x, point.y);
}

void NSBezierPath::lineToPoint(NSPoint point)
{
    m_path->lineTo(point.x, point.y);
}

void NSBezierPath::curveToPoint(NSPoint end, NSPoint controlPoint1, NSPoint controlPoint2)
{
    // The end point comes first in this method's parameters but last in Qt's.
    m_path->cubicTo(controlPoint1.x, controlPoint1.y, controlPoint2.x, controlPoint2.y, end.x, end.y);
}

void NSBezierPath::relativeLineToPoint(NSPoint delta)
{
    // From (10, 20) a delta of (5, -5) draws to (15, 15). An empty path has its current position
    // at (0, 0), so the line starts there.
    QPointF current = m_path->currentPosition();
    m_path->lineTo(current.x() + delta.x, current.y() + delta.y);
}

void NSBezierPath::appendBezierPathWithRect(NSRect rect)
{
    m_path->addRect(qtRect(rect));
}

void NSBezierPath::appendBezierPathWithOvalInRect(NSRect rect)
{
    m_path->addEllipse(qtRect(rect));
}

void NSBezierPath::appendBezierPath(const NSBezierPath* path)
{
    // The elements are copied in as subpaths of their own, with no line joining them to the
    // current point. Nil adds nothing.
    if (path)
        m_path->addPath(*path->m_path);
}

void NSBezierPath::closePath()
{
    m_path->closeSubpath();
}

void NSBezierPath::removeAllPoints()
{
    // Only the geometry goes; line width, caps, joins and dashes stay for the next use of the
    // path.
    m_path->clear();
}

void NSBezierPath::transformUsingAffineTransform(const NSAffineTransform* transform)
{
    // Changes the points already in the path; points added later are not transformed. The
    // transform must not be nil.
    NSAffineTransformStruct m = transform->transformStruct();
    *m_path = QTransform(m.m11, m.m12, m.m21, m.m22, m.tX, m.tY).map(*m_path);
}

void NSBezierPath::setLineDash(const CGFloat* pattern, NSInteger count, CGFloat phase)
{
    // A null pattern or a count of 0 or less gives an empty range, which clears the dashes and
    // makes the line solid again.
    m_dash.assign(pattern, pattern + (pattern && count > 0 ? count : 0));
    m_dashPhase = phase;
}

void NSBezierPath::fill() const
{
    auto* context = NSGraphicsContext::currentContext();
    if (!context)
        return;
    // The colour is looked up when drawing, so a path takes whatever fill is set at that moment,
    // not the one set when it was built.
    context->painter().fillPath(*m_path, AppKit::drawingState(context).fill);
}

void NSBezierPath::stroke() const
{
    auto* context = NSGraphicsContext::currentContext();
    if (!context)
        return;
    // Both tables are indexed by the enum's value, so their order matters; the remainder keeps a
    // larger value inside them.
    static const Qt::PenCapStyle caps[] = {Qt::FlatCap, Qt::RoundCap, Qt::SquareCap};
    static const Qt::PenJoinStyle joins[] = {Qt::MiterJoin, Qt::RoundJoin, Qt::BevelJoin};
    QPen pen(AppKit::drawingState(context).stroke, m_lineWidth, Qt::SolidLine, caps[m_cap % 3], joins[m_join % 3]);
    // The width check also guards the divisions below: a line of width 0 is drawn solid.
    if (!m_dash.empty() && m_lineWidth > 0) {
        // Qt's dashes are in line widths, the platform's in points.
        QList<qreal> dashes;
        // At line width 2, a pattern of 6 and 3 points becomes 3 and 1.5.
        for (CGFloat length : m_dash)
            dashes.append(length / m_lineWidth);
        pen.setDashPattern(dashes);
        // The phase needs the same conversion, or the pattern would start at the wrong place: 4
        // points at width 2 is an offset of 2.
        pen.setDashOffset(m_dashPhase / m_lineWidth);
    }
    context->painter().strokePath(*m_path, pen);
}

void NSBezierPath::addClip() const
{
    // Intersecting can only narrow the present clip; setClip() replaces it and so can also widen
    // it.
    if (auto* context = NSGraphicsContext::currentContext())
        context->painter().setClipPath(*m_path, Qt::IntersectClip);
}

void NSBezierPath::setClip() const
{
    if (auto* context = NSGraphicsContext::currentContext())
        context->painter().setClipPath(*m_path, Qt::ReplaceClip);
}

bool NSBezierPath::containsPoint(NSPoint point) const
{
    // Tests the filled area by the path's fill rule, treating open subpaths as closed; the line
    // width plays no part.
    return m_path->contains(QPointF(point.x, point.y));
}

NSRect NSBezierPath::bounds() const
{
    // Bounds of the curves themselves, not of their control points. The stroke is not counted, so
    // a horizontal line has height 0.
    QRectF r = m_path->boundingRect();
    return NSMakeRect(r.x(), r.y(), r.width(), r.height());
}

bool NSBezierPath::isEmpty() const
{
    // Also true for a path that holds nothing but a single move.
    return m_path->isEmpty();
}
