// Points, sizes and rectangles in the y-up coordinates of views (unless a view is flipped).
#pragma once

#include <algorithm>

// Defines the double-based coordinates and the small value types built on them, with helpers that
// take their arguments by value and return new results. The edge functions derive a rectangle's
// far sides from its origin and size, and the containment and intersection tests are built on
// them. The CG names are aliases, so values pass between both spellings without conversion.
typedef double CGFloat;

struct NSPoint {
    CGFloat x = 0, y = 0;
};
struct NSSize {
    CGFloat width = 0, height = 0;
};
struct NSRect {
    NSPoint origin;
    NSSize size;
};
typedef NSPoint CGPoint;
typedef NSSize CGSize;
typedef NSRect CGRect;

inline NSPoint NSMakePoint(CGFloat x, CGFloat y) { return NSPoint{x, y}; }
inline NSSize NSMakeSize(CGFloat width, CGFloat height) { return NSSize{width, height}; }
inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat width, CGFloat height)
{
    return NSRect{{x, y}, {width, height}};
}
inline const NSRect NSZeroRect{};
inline const NSPoint NSZeroPoint{};
inline const NSSize NSZeroSize{};

inline CGFloat NSMinX(NSRect r) { return r.origin.x; }
inline CGFloat NSMinY(NSRect r) { return r.origin.y; }
inline CGFloat NSMaxX(NSRect r) { return r.origin.x + r.size.width; }
inline CGFloat NSMaxY(NSRect r) { return r.origin.y + r.size.height; }
inline CGFloat NSMidX(NSRect r) { return r.origin.x + r.size.width / 2; }
inline CGFloat NSMidY(NSRect r) { return r.origin.y + r.size.height / 2; }
inline CGFloat NSWidth(NSRect r) { return r.size.width; }
inline CGFloat NSHeight(NSRect r) { return r.size.height; }
// A negative width or height counts as empty too.
inline bool NSIsEmptyRect(NSRect r) { return r.size.width <= 0 || r.size.height <= 0; }
inline bool NSPointInRect(NSPoint p, NSRect r)
{
    // The low edges are inside and the high ones outside: with x 0 and width 10, 0 is in and 10 is
    // not, so adjoining rectangles never both claim a point.
    return p.x >= NSMinX(r) && p.x < NSMaxX(r) && p.y >= NSMinY(r) && p.y < NSMaxY(r);
}
inline NSRect NSInsetRect(NSRect r, CGFloat dx, CGFloat dy)
{
    // The size loses the inset on both sides: width 10 inset by 2 leaves 6. Nothing is clamped, so
    // an inset of 6 gives width -2.
    return NSMakeRect(r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy);
}
inline NSRect NSOffsetRect(NSRect r, CGFloat dx, CGFloat dy)
{
    return NSMakeRect(r.origin.x + dx, r.origin.y + dy, r.size.width, r.size.height);
}
inline NSRect NSIntersectionRect(NSRect a, NSRect b)
{
    CGFloat x0 = std::max(NSMinX(a), NSMinX(b)), y0 = std::max(NSMinY(a), NSMinY(b));
    CGFloat x1 = std::min(NSMaxX(a), NSMaxX(b)), y1 = std::min(NSMaxY(a), NSMaxY(b));
    // Spans 0 to 10 and 6 to 20 meet in x 6, width 4. Rectangles that merely touch yield
    // NSZeroRect, losing their position.
    return x1 <= x0 || y1 <= y0 ? NSZeroRect : NSMakeRect(x0, y0, x1 - x0, y1 - y0);
}
inline bool NSEqualRects(NSRect a, NSRect b)
{
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}
inline bool NSEqualSizes(NSSize a, NSSize b) { return a.width == b.width && a.height == b.height; }
