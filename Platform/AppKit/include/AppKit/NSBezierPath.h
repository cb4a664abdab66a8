// Paths of lines and curves, filled and stroked in the current context's colours.
#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>

#include <memory>
#include <vector>

class NSAffineTransform;
class QPainterPath;

typedef NSUInteger NSLineCapStyle;
enum : NSUInteger { NSButtLineCapStyle = 0, NSRoundLineCapStyle = 1, NSSquareLineCapStyle = 2 };
typedef NSUInteger NSLineJoinStyle;
enum : NSUInteger { NSMiterLineJoinStyle = 0, NSRoundLineJoinStyle = 1, NSBevelLineJoinStyle = 2 };

class NSBezierPath : public NSObject {
public:
    NSBezierPath();
    // Defined out of line because QPainterPath is only declared here, and destroying m_path needs
    // the complete type.
    ~NSBezierPath() override;

    static NSBezierPath* bezierPath();
    static NSBezierPath* bezierPathWithRect(NSRect rect);
    static NSBezierPath* bezierPathWithOvalInRect(NSRect rect);
    static NSBezierPath* bezierPathWithRoundedRect(NSRect rect, CGFloat xRadius, CGFloat yRadius);
    static void fillRect(NSRect rect);
    static void strokeRect(NSRect rect);
    static void strokeLineFromPoint(NSPoint from, NSPoint to);
    // Shared by the whole class, unlike setLineWidth, which changes one path.
    static void setDefaultLineWidth(CGFloat width);
    static CGFloat defaultLineWidth();

    void moveToPoint(NSPoint point);
    void lineToPoint(NSPoint point);
    // The end point comes first, while QPainterPath's cubicTo takes it last, so the arguments must
    // be reordered between the two.
    void curveToPoint(NSPoint end, NSPoint controlPoint1, NSPoint controlPoint2);
    // The delta counts from the current point, so the path needs one before this call.
    void relativeLineToPoint(NSPoint delta);
    void appendBezierPathWithRect(NSRect rect);
    void appendBezierPathWithOvalInRect(NSRect rect);
    void appendBezierPath(const NSBezierPath* path);
    void closePath();
    void removeAllPoints();
    void transformUsingAffineTransform(const NSAffineTransform* transform);

    CGFloat lineWidth() const { return m_lineWidth; }
    void setLineWidth(CGFloat width) { m_lineWidth = width; }
    void setLineCapStyle(NSLineCapStyle style) { m_cap = style; }
    void setLineJoinStyle(NSLineJoinStyle style) { m_join = style; }
    // The count is the number of lengths in the pattern, which alternate between drawn and
    // skipped; the phase is how far into the pattern the stroke begins.
    void setLineDash(const CGFloat* pattern, NSInteger count, CGFloat phase);

    void fill() const;
    void stroke() const;
    // Narrows the context's present clip to its overlap with this path, whereas setClip replaces
    // the clip and can widen it again.
    void addClip() const;
    void setClip() const;
    bool containsPoint(NSPoint point) const;
    NSRect bounds() const;
    bool isEmpty() const;

private:
    std::unique_ptr<QPainterPath> m_path;
    // Has no initial value here, unlike the other stroke settings, so each constructor must set
    // it.
    CGFloat m_lineWidth;
    NSLineCapStyle m_cap = NSButtLineCapStyle;
    NSLineJoinStyle m_join = NSMiterLineJoinStyle;
    std::vector<CGFloat> m_dash;
    CGFloat m_dashPhase = 0;
};
