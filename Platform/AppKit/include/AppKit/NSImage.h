// Images from files, bundles or bitmaps, drawn into the current context with an opacity.
#pragma once

#include <AppKit/NSGraphicsContext.h>
#include <Foundation/NSData.h>
#include <Foundation/NSString.h>

#include <memory>

class NSBitmapImageRep;
class QImage;

class NSImage : public NSObject {
public:
    explicit NSImage(NSSize size = NSZeroSize);
    ~NSImage() override;

    // Nil when the file or data holds no image Qt can read.
    static NSImage* imageWithContentsOfFile(NSString* path);
    static NSImage* imageWithData(NSData* data);
    // An image of the main bundle's resources by name, with or without its extension (png, tiff, jpg, gif,
    // bmp, icns tried in turn); nil when there is none.
    static NSImage* imageNamed(NSString* name);

    NSSize size() const;
    void setSize(NSSize size) { m_size = size; }
    bool isValid() const;
    void addRepresentation(NSBitmapImageRep* rep);
    NSData* TIFFRepresentation() const;

    // Draws the `fromRect` part (all of it when empty) into `rect` at opacity `fraction`.
    void drawInRect(NSRect rect, NSRect fromRect, NSCompositingOperation operation, CGFloat fraction) const;
    void drawAtPoint(NSPoint point, NSRect fromRect, NSCompositingOperation operation, CGFloat fraction) const;

    // Drawing into the image: the current context is the image's until unlockFocus.
    void lockFocus();
    void unlockFocus();

    // AppKit's own.
    const QImage& image() const { return *m_image; }
    explicit NSImage(const QImage& image);

private:
    std::unique_ptr<QImage> m_image;
    NSSize m_size;
    struct Focus;
    std::unique_ptr<Focus> m_focus;
};

// Draws a control's background from its ends and a middle tiled (stretched) between them.
void NSDrawThreePartImage(NSRect frame, NSImage* startCap, NSImage* centerFill, NSImage* endCap, bool vertical,
                          NSCompositingOperation operation, CGFloat alpha, bool flipped);
