// Images over QImage, drawn upright into the current context with an opacity.
#include <AppKit/NSImage.h>

#include <AppKit/NSBitmapImageRep.h>
#include <Foundation/NSBundle.h>

#include <QImage>
#include <QPainter>

#include <cmath>

// Holds a picture as a QImage with a size in points, loads it from a file, data or the bundle, and
// draws it upright into the current context. Locking focus turns this round and makes the image
// itself the target, through a painter and a context scope kept here until focus is unlocked. The
// scope has to go before the painter its context refers to, which the order of the members also
// ensures.
struct NSImage::Focus {
    QPainter painter;
    std::unique_ptr<NSGraphicsContext::Scope> scope;
};

// Pixels are whole, so the size is rounded for them while m_size keeps the fraction: 10.5 points
// get 11 pixels. The fill is needed because a new QImage starts with uninitialized memory.
NSImage::NSImage(NSSize size)
    : m_image(std::make_unique<QImage>(int(std::lround(size.width)), int(std::lround(size.height)),
                                       QImage::Format_ARGB32_Premultiplied)),
      m_size(size)
{
    m_image->fill(Qt::transparent);
}

NSImage::NSImage(const QImage& image)
    : m_image(std::make_unique<QImage>(image)), m_size(NSMakeSize(image.width(), image.height()))
{
}

NSImage::~NSImage()
{
    // A painter still at work must end before the image it paints on is destroyed.
    unlockFocus();
}

NSImage* NSImage::imageWithContentsOfFile(NSString* path)
{
    QImage image;
    if (!path || !image.load(QString::fromStdString(path->utf8())))
        return nullptr;
    return NSAutoreleased<NSImage>(image);
}

NSImage* NSImage::imageWithData(NSData* data)
{
    QImage image;
    if (!data || !image.loadFromData(static_cast<const uchar*>(data->bytes()), int(data->length())))
        return nullptr;
    return NSAutoreleased<NSImage>(image);
}

NSImage* NSImage::imageNamed(NSString* name)
{
    if (!name)
        return nullptr;
    NSBundle* bundle = NSBundle::mainBundle();
    // An extension in the name is tried first. Failing that, the whole name is tried with each
    // type in turn, so photo.v2 is looked up with type v2 and then as photo.v2 with type png.
    NSString* path = name->pathExtension()->length() ? bundle->pathForResource(name->stringByDeletingPathExtension(),
                                                                                name->pathExtension())
                                                     : nullptr;
    for (const char* type : {"png", "tiff", "tif", "jpg", "gif", "bmp", "icns"}) {
        if (path)
            break;
        path = bundle->pathForResource(name, NSString::string(type));
    }
    return path ? imageWithContentsOfFile(path) : nullptr;
}

NSSize NSImage::size() const
{
    return m_size;
}

bool NSImage::isValid() const
{
    return !m_image->isNull();
}

// Replaces the pixels and the size: the image holds one picture, that of the representation given
// last.
void NSImage::addRepresentation(NSBitmapImageRep* rep)
{
    if (!rep)
        return;
    *m_image = rep->image();
    m_size = NSMakeSize(m_image->width(), m_image->height());
}

NSData* NSImage::TIFFRepresentation() const
{
    return NSBitmapImageRep(*m_image).representationUsingType(NSTIFFFileType, nullptr);
}

void NSImage::drawInRect(NSRect rect, NSRect fromRect, NSCompositingOperation operation, CGFloat fraction) const
{
    auto* context = NSGraphicsContext::currentContext();
    if (!context || m_image->isNull())
        return;
    // The source rectangle is in the image's own y-up points, scaled to its pixels.
    double sx = m_size.width > 0 ? m_image->width() / m_size.width : 1;
    double sy = m_size.height > 0 ? m_image->height() / m_size.height : 1;
    // An empty source means the whole image. Otherwise y is turned over, as QImage counts rows
    // from the top: with 100 by 200 pixels for 50 by 100 points, the rectangle at 10, 20 of size
    // 30 by 40 starts at x 20 and y 200 - 60 * 2 = 80, and is 60 by 80 pixels.
    QRectF source = NSIsEmptyRect(fromRect)
                        ? QRectF(m_image->rect())
                        : QRectF(fromRect.origin.x * sx, m_image->height() - (NSMaxY(fromRect)) * sy,
                                 fromRect.size.width * sx, fromRect.size.height * sy);
    context->drawUpright(rect, [&] {
        QPainter& painter = context->painter();
        // The fraction is held between 0 and 1 and multiplies the opacity in force: 0.5 under 0.5
        // gives 0.25. The old opacity returns when the upright block ends.
        painter.setOpacity(painter.opacity() * std::clamp(fraction, 0.0, 1.0));
        // Copy replaces what lies beneath, transparency included; other operations leave the
        // painter's mode as it is.
        if (operation == NSCompositeCopy)
            painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRectF(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height), *m_image, source);
    });
}

void NSImage::drawAtPoint(NSPoint point, NSRect fromRect, NSCompositingOperation operation, CGFloat fraction) const
{
    // Keeps the scale: the part drawn covers as many points as it measures in the image.
    NSSize size = NSIsEmptyRect(fromRect) ? m_size : fromRect.size;
    drawInRect(NSRect{point, size}, fromRect, operation, fraction);
}

void NSImage::lockFocus()
{
    // Calls are not counted: a second one is ignored, and the first unlockFocus ends the drawing.
    if (m_focus)
        return;
    m_focus = std::make_unique<Focus>();
    // Done before the painter begins, since the assignment replaces the pixels it would be
    // painting on. QPainter cannot paint on some formats, indexed ones among them.
    if (m_image->format() != QImage::Format_ARGB32_Premultiplied)
        *m_image = m_image->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_focus->painter.begin(m_image.get());
    // A drawing unit is one pixel here, with y running up from the bottom edge.
    m_focus->scope = std::make_unique<NSGraphicsContext::Scope>(m_focus->painter, m_image->height(), false);
}

void NSImage::unlockFocus()
{
    if (!m_focus)
        return;
    m_focus->scope.reset();
    m_focus->painter.end();
    m_focus.reset();
}

// The caps keep their own length along the frame and the centre is stretched over what is left;
// across the frame, the parts take its full extent. If one image is missing, nothing is drawn.
void NSDrawThreePartImage(NSRect frame, NSImage* startCap, NSImage* centerFill, NSImage* endCap, bool vertical,
                          NSCompositingOperation operation, CGFloat alpha, bool)
{
    if (!startCap || !centerFill || !endCap)
        return;
    NSRect start = frame, end = frame, middle = frame;
    if (vertical) {
        start.size.height = startCap->size().height;
        end.size.height = endCap->size().height;
        end.origin.y = NSMaxY(frame) - end.size.height;
        middle.origin.y = NSMaxY(start);
        middle.size.height = std::max(0.0, end.origin.y - middle.origin.y);
    } else {
        start.size.width = startCap->size().width;
        end.size.width = endCap->size().width;
        end.origin.x = NSMaxX(frame) - end.size.width;
        middle.origin.x = NSMaxX(start);
        // In a frame 100 wide at x 0, caps of 10 and 15 leave a middle from 10 to 85. Caps wider
        // than the frame overlap, and the middle is held at zero instead of going negative.
        middle.size.width = std::max(0.0, end.origin.x - middle.origin.x);
    }
    startCap->drawInRect(start, NSZeroRect, operation, alpha);
    centerFill->drawInRect(middle, NSZeroRect, operation, alpha);
    endCap->drawInRect(end, NSZeroRect, operation, alpha);
}
