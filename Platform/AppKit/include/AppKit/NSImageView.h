// A view that shows an image, scaled down to fit and centred.
#pragma once

#include <AppKit/NSControl.h>

// Keeps an image and a scaling mode as the state for its own drawRect, starting with no image and
// proportional shrinking.
class NSImage;

typedef NSUInteger NSImageScaling;
enum : NSUInteger { NSImageScaleProportionallyDown = 0, NSImageScaleAxesIndependently = 1, NSImageScaleNone = 2,
                    NSImageScaleProportionallyUpOrDown = 3 };

class NSImageView : public NSControl {
public:
    explicit NSImageView(NSRect frame = NSZeroRect);
    NSImage* image() const { return m_image; }
    void setImage(NSImage* image);
    void setImageScaling(NSImageScaling scaling);
    void drawRect(NSRect dirtyRect) override;
    // Replaces NSControl's answer, which follows isEnabled(), so an enabled image view still
    // declines to become first responder.
    bool acceptsFirstResponder() override { return false; }

private:
    NSRef<NSImage> m_image;
    NSImageScaling m_scaling = NSImageScaleProportionallyDown;
};
