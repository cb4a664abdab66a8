// An affine transform of points, applied to paths or to the current context.
#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>

struct NSAffineTransformStruct {
    CGFloat m11, m12, m21, m22, tX, tY;
};

class NSAffineTransform : public NSObject {
public:
    NSAffineTransform();
    static NSAffineTransform* transform();

    void translateXBy(CGFloat x, CGFloat y);
    void scaleBy(CGFloat scale);
    void scaleXBy(CGFloat x, CGFloat y);
    void rotateByDegrees(CGFloat degrees);
    void appendTransform(const NSAffineTransform* other);
    void prependTransform(const NSAffineTransform* other);
    void invert();
    NSPoint transformPoint(NSPoint point) const;
    NSSize transformSize(NSSize size) const;
    NSAffineTransformStruct transformStruct() const { return m_m; }
    void setTransformStruct(NSAffineTransformStruct m) { m_m = m; }

    // Multiplies the current context's transform by this one, or replaces it.
    void concat() const;
    void set() const;

private:
    NSAffineTransformStruct m_m;
};
