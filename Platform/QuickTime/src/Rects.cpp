// Rectangles and rectangular regions.
#include <QuickTime/QuickDraw.h>

#include <algorithm>
#include <new>

// Does rectangle arithmetic and keeps regions, each a heap record with a single rectangle, made by
// NewRgn and freed by DisposeRgn. The region calls lean on the rectangle ones, chiefly EmptyRect.
struct OpaqueRgnHandle {
    Rect bounds;
};

extern "C" {

void SetRect(Rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    *r = Rect{top, left, bottom, right};
}

void OffsetRect(Rect* r, int16_t dh, int16_t dv)
{
    r->left += dh;
    r->right += dh;
    r->top += dv;
    r->bottom += dv;
}

Boolean EqualRect(const Rect* a, const Rect* b)
{
    return a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right;
}

Boolean EmptyRect(const Rect* r) { return r->bottom <= r->top || r->right <= r->left; }

Boolean SectRect(const Rect* a, const Rect* b, Rect* result)
{
    // Works in a local, so the result may be one of the inputs. Spans 0 to 10 and 20 to 30 give
    // left 20 and right 10, which counts as empty and becomes all zeros.
    Rect r{std::max(a->top, b->top), std::max(a->left, b->left), std::min(a->bottom, b->bottom),
        std::min(a->right, b->right)};
    if (EmptyRect(&r))
        r = Rect{0, 0, 0, 0};
    *result = r;
    return !EmptyRect(&r);
}

void UnionRect(const Rect* a, const Rect* b, Rect* result)
{
    *result = Rect{std::min(a->top, b->top), std::min(a->left, b->left), std::max(a->bottom, b->bottom),
        std::max(a->right, b->right)};
}

RgnHandle NewRgn(void) { return new (std::nothrow) OpaqueRgnHandle{Rect{0, 0, 0, 0}}; }
void DisposeRgn(RgnHandle rgn) { delete rgn; }

void RectRgn(RgnHandle rgn, const Rect* r)
{
    // Empty rectangles are stored as zeros, so the bounds of a region emptied this way match those
    // of a new one.
    rgn->bounds = EmptyRect(r) ? Rect{0, 0, 0, 0} : *r;
}

void SetRectRgn(RgnHandle rgn, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    Rect r;
    SetRect(&r, left, top, right, bottom);
    RectRgn(rgn, &r);
}

void SetEmptyRgn(RgnHandle rgn) { rgn->bounds = Rect{0, 0, 0, 0}; }
Boolean EmptyRgn(RgnHandle rgn) { return EmptyRect(&rgn->bounds); }

Rect* GetRegionBounds(RgnHandle rgn, Rect* bounds)
{
    *bounds = rgn->bounds;
    // Hands back the caller's own pointer, not one into the region.
    return bounds;
}

void CopyRgn(RgnHandle src, RgnHandle dst) { dst->bounds = src->bounds; }

}  // extern "C"
