// Affine transforms as the platform composes them: a new operation applies before the ones already there.
#include <AppKit/NSAffineTransform.h>

#include <AppKit/NSGraphicsContext.h>

#include <QPainter>
#include <QTransform>

#include <cmath>

namespace {

// The translation goes in the bottom row of Qt's matrix, so x' = m11*x + m21*y + tX and y' = m12*x
// + m22*y + tY.
QTransform toQt(const NSAffineTransformStruct& m)
{
    return QTransform(m.m11, m.m12, m.m21, m.m22, m.tX, m.tY);
}

// Drops Qt's third column, which stays 0, 0, 1 as long as only affine operations are multiplied
// together.
NSAffineTransformStruct fromQt(const QTransform& t)
{
    return NSAffineTransformStruct{t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
}

}  // namespace

NSAffineTransform::NSAffineTransform() : m_m{1, 0, 0, 1, 0, 0} {}

NSAffineTransform* NSAffineTransform::transform()
{
    return NSAutoreleased<NSAffineTransform>();
}

// QTransform maps row vectors: `a * b` applies a first. Prepending an operation makes it apply first.
void NSAffineTransform::translateXBy(CGFloat x, CGFloat y)
{
    m_m = fromQt(QTransform::fromTranslate(x, y) * toQt(m_m));
}

void NSAffineTransform::scaleBy(CGFloat scale)
{
    scaleXBy(scale, scale);
}

void NSAffineTransform::scaleXBy(CGFloat x, CGFloat y)
{
    m_m = fromQt(QTransform::fromScale(x, y) * toQt(m_m));
}

void NSAffineTransform::rotateByDegrees(CGFloat degrees)
{
    // A positive angle turns the x axis towards the y axis: 90 degrees takes (1, 0) to (0, 1).
    m_m = fromQt(QTransform().rotate(degrees) * toQt(m_m));
}

// The other transform applies after this one. After a translation by (10, 0), appending a scale of
// 2 takes (1, 0) to (11, 0) and then (22, 0), while scaleBy(2) would give (12, 0).
void NSAffineTransform::appendTransform(const NSAffineTransform* other)
{
    m_m = fromQt(toQt(m_m) * toQt(other->m_m));
}

void NSAffineTransform::prependTransform(const NSAffineTransform* other)
{
    m_m = fromQt(toQt(other->m_m) * toQt(m_m));
}

void NSAffineTransform::invert()
{
    // A matrix with no inverse, such as one scaled by 0, stays as it is, and the caller is not
    // told.
    bool invertible = false;
    QTransform inverted = toQt(m_m).inverted(&invertible);
    if (invertible)
        m_m = fromQt(inverted);
}

NSPoint NSAffineTransform::transformPoint(NSPoint point) const
{
    QPointF p = toQt(m_m).map(QPointF(point.x, point.y));
    return NSMakePoint(p.x(), p.y());
}

NSSize NSAffineTransform::transformSize(NSSize size) const
{
    // The translation is left out, as a size has no position. The result can be negative: a
    // quarter turn makes 3 by 4 into -4 by 3.
    return NSMakeSize(m_m.m11 * size.width + m_m.m21 * size.height, m_m.m12 * size.width + m_m.m22 * size.height);
}

void NSAffineTransform::concat() const
{
    // Combines with the painter's transform, this one applying first, where set() discards what
    // the painter had. Without a current context both do nothing.
    if (auto* context = NSGraphicsContext::currentContext())
        context->painter().setWorldTransform(toQt(m_m), true);
}

void NSAffineTransform::set() const
{
    if (auto* context = NSGraphicsContext::currentContext())
        context->painter().setWorldTransform(toQt(m_m), false);
}
