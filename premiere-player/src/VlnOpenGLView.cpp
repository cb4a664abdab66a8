/*
 * Converts frames into a small BGRA staging image on the calling thread and paints that image on
 * the main thread, through a subview laid over the host's view. drawImage scales and converts
 * under the mutex, then requests a redraw; the surface's drawRect comes back through
 * drawInSurface, which reads the same staging image, view rectangle and safe areas under the same
 * mutex. setupOpenGL and setLiveWindowView have to come before drawImage, which converts nothing
 * without a frame size and a surface. The geometry is worked out in static functions that need no
 * view.
 */
#include "VlnOpenGLView.h"

#include "UyvyPixels.h"

#include <AppKit/NSBezierPath.h>
#include <AppKit/NSBitmapImageRep.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSView.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSThread.h>

#include <algorithm>
#include <functional>
#include <vector>

// The subview laid over the host's view; it draws what the preview holds.
class PreviewSurface : public NSView {
public:
    PreviewSurface(NSRect frame, VlnOpenGLView* owner) : NSView(frame), m_owner(owner) {}
    // A queued redraw can keep a replaced surface alive, so the back pointer is cleared and a late
    // drawRect then paints nothing.
    void detach() { m_owner = nullptr; }
    void drawRect(NSRect) override
    {
        if (m_owner)
            m_owner->drawInSurface(this);
    }

private:
    VlnOpenGLView* m_owner;
};

VlnOpenGLView::VlnOpenGLView()
{
    serializeLock();
}

VlnOpenGLView::~VlnOpenGLView()
{
    terminate();
}

NSRecursiveLock* VlnOpenGLView::serializeLock()
{
    // Never released, so it outlives the views that share it.
    static NSRecursiveLock* lock = new NSRecursiveLock;  // g_serializeLock: every view of the process draws alone
    return lock;
}

void VlnOpenGLView::setupOpenGL(int32_t width, int32_t height, uint32_t pixelFormat, float pixelAspectRatio)
{
    std::lock_guard hold(m_mutex);
    m_codecWidth = width;
    m_codecHeight = height;
    m_pixelFormat = pixelFormat;
    // The fallback of 1 avoids a division by zero; pixel aspect is multiplied in at drawing time.
    m_outputAspectRatio = height ? float(width) / float(height) : 1.0f;
    m_pixelAspectRatio = pixelAspectRatio;
}

void VlnOpenGLView::setLiveWindowView(NSView* view)
{
    auto attach = [this, view] {
        NSRef<PreviewSurface> old, surface;
        if (view) {
            surface = NSRef<PreviewSurface>::adopt(new PreviewSurface(view->bounds(), this));
            surface->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
        }
        {
            // Held for the member swap alone. The mutex is not recursive and drawInSurface takes
            // it too, so a draw set off by the subview calls below would deadlock if it were still
            // held.
            std::lock_guard hold(m_mutex);
            old = m_surface;
            m_surface = surface;
            m_liveWindowWidth = view ? int32_t(view->bounds().size.width) : 0;
            m_liveWindowHeight = view ? int32_t(view->bounds().size.height) : 0;
        }
        if (old) {
            old->detach();
            old->removeFromSuperview();
        }
        if (view)
            view->addSubview(surface.get());
    };
    // AppKit views belong to the main thread, so other callers hand the swap to its run loop.
    if (NSThread::isMainThread())
        attach();
    else
        NSRunLoop::mainRunLoop()->perform(attach, true);
}

void VlnOpenGLView::setSafeArea(const PlayerSafeArea& area)
{
    std::lock_guard hold(m_mutex);
    m_safeArea = area;
}

void VlnOpenGLView::reshape(float, float, float width, float height)
{
    std::lock_guard hold(m_mutex);
    // The quad's half-size is the inverse of the visible fraction: half the width visible gives
    // 2.0, a quad twice as wide as the view. Zero or negative fractions fall back to no zoom. The
    // offsets are ignored, because panning comes from the rectangle passed to drawImage.
    m_displayWidth = width > 0 ? 1.0f / width : 1.0f;
    m_displayHeight = height > 0 ? 1.0f / height : 1.0f;
}

void VlnOpenGLView::drawImage(const uint8_t* pixels, int32_t pitch, int32_t downSampleFactor,
                              const PlayerViewRect& viewRect)
{
    NSRecursiveLock* serialize = serializeLock();
    NSRef<PreviewSurface> surface;
    serialize->lock();
    {
        std::lock_guard hold(m_mutex);
        surface = m_surface;
        int32_t factor = std::max(downSampleFactor, 1);
        int32_t frameWidth = m_codecWidth / factor, frameHeight = m_codecHeight / factor;
        // At least two columns and one row are needed: UYVY stores pixels in pairs, and std::clamp
        // below is undefined when its upper bound is under its lower one.
        if (m_surface && pixels && frameWidth > 1 && frameHeight > 0) {
            // As many pixels as the view shows of the whole quad, never more than the frame has.
            int32_t width = std::clamp(int32_t(float(m_liveWindowWidth) * m_displayWidth), 2, frameWidth) & ~1;
            // A view 640 high showing half the frame's height asks for 1280 rows, which a 1080-row
            // frame limits to 1080.
            int32_t height = std::clamp(int32_t(float(m_liveWindowHeight) * m_displayHeight), 1, frameHeight);
            if (!m_staging || m_staging->pixelsWide() != width || m_staging->pixelsHigh() != height)
                m_staging = NSRef<NSBitmapImageRep>::adopt(new NSBitmapImageRep(width, height));
            // Keyed on both widths, since a new down-sample factor changes the source width while
            // the staging width may stay the same.
            if (m_columns.size() != size_t(width) || m_columnsFrom != frameWidth) {
                m_columns = nearestColumns(width, frameWidth);
                m_columnsFrom = frameWidth;
            }
            bool rec709 = m_pixelFormat == kPlayerFormatUYV7;
            uint8_t* out = m_staging->bitmapData();
            // Nearest-row scaling: with 1080 rows going into 540, staging row 3 reads source row
            // 6.
            for (int32_t row = 0; row < height; ++row)
                uyvyToBGRA(pixels + size_t(int64_t(row) * frameHeight / height) * size_t(pitch), m_columns,
                           out + size_t(row) * size_t(m_staging->bytesPerRow()), rec709);
            m_viewRect = viewRect;
            m_hasImage = true;
        }
    }
    serialize->unlock();
    // The redraw is requested without waiting for it, and the captured reference keeps the surface
    // alive until the main thread gets there.
    if (surface)
        surface->performSelectorOnMainThread([surface] { surface->setNeedsDisplay(true); }, false);
}

VlnOpenGLView::Geometry VlnOpenGLView::geometryFor(float displayWidth, float displayHeight,
                                                   const PlayerViewRect& viewRect, const PlayerSafeArea& area)
{
    Geometry geometry;
    geometry.displayWidth = displayWidth;
    geometry.displayHeight = displayHeight;
    // Moves the visible part's centre to the view's centre. At displayWidth 2, left 0.5 and right
    // 1 give -1: the quad then spans -3 to 1 and its right half fills the view.
    geometry.panX = (viewRect.left > 0 ? -displayWidth * viewRect.left : 0) +
                    (viewRect.right < 1 ? (1 - viewRect.right) * displayWidth : 0);
    // The signs are opposite to panX because device y grows upwards while the rectangle's top and
    // bottom are measured downwards.
    geometry.panY = (viewRect.top > 0 ? displayHeight * viewRect.top : 0) -
                    (viewRect.bottom < 1 ? (1 - viewRect.bottom) * displayHeight : 0);
    geometry.safeArea = area;
    return geometry;
}

void VlnOpenGLView::fitPicture(Geometry& geometry, float pictureAspect, float viewWidth, float viewHeight)
{
    if (pictureAspect <= 0 || viewWidth <= 0 || viewHeight <= 0)
        return;
    float viewAspect = viewWidth / viewHeight;
    // At least one factor is 1. A 16:9 picture in a 4:3 view gets fitX 1 and fitY 0.75, so the
    // bars lie above and below.
    geometry.fitX = std::min(pictureAspect / viewAspect, 1.0f);
    geometry.fitY = std::min(viewAspect / pictureAspect, 1.0f);
}

VlnOpenGLView::Geometry VlnOpenGLView::geometry()
{
    std::lock_guard hold(m_mutex);
    return geometryFor(m_displayWidth, m_displayHeight, m_viewRect, m_safeArea);
}

namespace {

// A safe area's frame (and ticks) centred at (xo, yo), half-sizes w and h, in device coordinates.
void drawSafeFrame(const std::function<NSPoint(float, float)>& at, float xo, float yo, float w, float h, bool ticks)
{
    NSBezierPath* frame = NSBezierPath::bezierPath();
    frame->setLineWidth(1.0);
    frame->moveToPoint(at(xo - w, yo + h));
    frame->lineToPoint(at(xo + w, yo + h));
    frame->lineToPoint(at(xo + w, yo - h));
    frame->lineToPoint(at(xo - w, yo - h));
    frame->closePath();
    frame->stroke();
    if (!ticks)
        return;
    NSBezierPath* across = NSBezierPath::bezierPath();
    across->setLineWidth(3.0);
    for (float side : {-1.0f, 1.0f}) {
        across->moveToPoint(at(xo + side * 0.97f * w, yo));
        across->lineToPoint(at(xo + side * 1.03f * w, yo));
    }
    across->stroke();
    NSBezierPath* upDown = NSBezierPath::bezierPath();
    upDown->setLineWidth(2.0);
    for (float side : {-1.0f, 1.0f}) {
        upDown->moveToPoint(at(xo, yo + side * 0.95f * h));
        upDown->lineToPoint(at(xo, yo + side * 1.05f * h));
    }
    upDown->stroke();
}

void drawSafeArea(const std::function<NSPoint(float, float)>& at, const VlnOpenGLView::Geometry& g, float sx,
                  float sy, bool enabled, float percentWidth, float percentHeight, bool ticks)
{
    if (!enabled)
        return;
    // The percentage is the total margin: 20 leaves a half-size of 0.8 of the picture's, or 10
    // percent free on each side. Scaling by the display size makes the frame follow the zoom.
    float w = (1 - percentWidth / 100) * g.displayWidth, h = (1 - percentHeight / 100) * g.displayHeight;
    // The dark copy, shifted right and down, goes first so that the light frame lies over it like
    // a text with a shadow.
    if (ticks) {
        NSColor::colorWithDeviceWhite(0.3, 1.0)->setStroke();
        drawSafeFrame(at, sx, -sy, w, h, true);
    }
    NSColor::colorWithDeviceWhite(0.9, 1.0)->setStroke();
    drawSafeFrame(at, 0, 0, w, h, ticks);
}

}  // namespace

void VlnOpenGLView::drawInSurface(NSView* surface)
{
    NSRect bounds = surface->bounds();
    NSColor::whiteColor()->setFill();
    NSBezierPath::fillRect(bounds);
    // Held to the end of the drawing, so drawImage cannot rewrite the staging pixels while they
    // are being painted.
    std::lock_guard hold(m_mutex);
    if (!m_hasImage || !m_staging || bounds.size.width < 1 || bounds.size.height < 1)
        return;
    Geometry g = geometryFor(m_displayWidth, m_displayHeight, m_viewRect, m_safeArea);
    fitPicture(g, m_outputAspectRatio * m_pixelAspectRatio, float(bounds.size.width), float(bounds.size.height));
    // Pan is applied before fit, then -1 to 1 is mapped onto the bounds. With fitX 0.75 in a view
    // 800 wide, x = -1 lands at 100, leaving a bar of 100.
    auto at = [&](float x, float y) {
        return NSMakePoint(bounds.origin.x + ((x + g.panX) * g.fitX + 1) / 2 * bounds.size.width,
                           bounds.origin.y + ((y + g.panY) * g.fitY + 1) / 2 * bounds.size.height);
    };
    NSPoint topLeft = at(-g.displayWidth, g.displayHeight), bottomRight = at(g.displayWidth, -g.displayHeight);
    NSImage image;
    image.addRepresentation(m_staging.get());
    image.drawInRect(NSMakeRect(topLeft.x, bottomRight.y, bottomRight.x - topLeft.x, topLeft.y - bottomRight.y),
                     NSZeroRect, NSCompositeCopy, 1.0);
    float sx = float(2 * g.displayWidth / bounds.size.width), sy = float(2 * g.displayHeight / bounds.size.height);
    drawSafeArea(at, g, sx, sy, g.safeArea.enableSafeTitle, g.safeArea.safeTitlePercentWidth,
                 g.safeArea.safeTitlePercentHeight, true);
    drawSafeArea(at, g, sx, sy, g.safeArea.enableSafeAction, g.safeArea.safeActionPercentWidth,
                 g.safeArea.safeActionPercentHeight, false);
}

void VlnOpenGLView::terminate()
{
    // Comes before the lock because it takes the same mutex. It also detaches the surface, which
    // would otherwise keep a pointer to a destroyed view.
    setLiveWindowView(nullptr);
    std::lock_guard hold(m_mutex);
    m_staging = nullptr;
    m_hasImage = false;
}
