// Views of the player drawn into bitmaps, as a person would see them, on the virtual clock.
#pragma once

#include "PlayerBundle.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSBitmapImageRep.h>
#include <AppKit/NSView.h>
#include <Machine/Clock.h>

#include <array>
#include <cstdint>

inline void startHeadlessApplication()
{
    Machine::Clock::get().useVirtualTime(true);
    usePlayerBundle();
    NSApplication::sharedApplication();
}

inline NSBitmapImageRep* renderView(NSView* view)
{
    NSBitmapImageRep* rep = view->bitmapImageRepForCachingDisplayInRect(view->bounds());
    view->cacheDisplayInRect(view->bounds(), rep);
    return rep;
}

// The colour at a point given in the view's own y-up coordinates, as 0xRRGGBB.
inline uint32_t colourAt(NSBitmapImageRep* rep, double x, double yUp)
{
    NSUInteger p[4];
    rep->getPixel(p, NSInteger(x), rep->pixelsHigh() - 1 - NSInteger(yUp));
    return uint32_t(p[0] << 16 | p[1] << 8 | p[2]);
}

inline unsigned opacityAt(NSBitmapImageRep* rep, double x, double yUp)
{
    NSUInteger p[4];
    rep->getPixel(p, NSInteger(x), rep->pixelsHigh() - 1 - NSInteger(yUp));
    return unsigned(p[3]);
}
