// Fonts over QFont; strings drawn upright into the current context.
#include <AppKit/NSFont.h>

#include <AppKit/NSColor.h>
#include <AppKit/NSGraphicsContext.h>

#include "DrawingState.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

namespace {

// Wraps a QFont chosen by family, size and weight, and measures and draws strings. Drawing at a
// point measures the string first and passes a rectangle of that size on to drawing in a
// rectangle, which lays the text out in the current context. Font and colour come from the
// attributes, with the system font and black where they are missing.
QFont fontOf(const NSStringAttributes& attributes)
{
    return attributes.font ? attributes.font->font() : NSFont::systemFontOfSize(NSFont::systemFontSize())->font();
}

}  // namespace

NSFont::NSFont(const std::string& family, CGFloat size, bool bold)
    : m_font(std::make_unique<QFont>(QString::fromStdString(family)))
{
    // QFont needs a size above zero, so zero or less stands for the system font size.
    m_font->setPointSizeF(size > 0 ? size : NSFont::systemFontSize());
    m_font->setBold(bold);
}

NSFont::~NSFont() = default;

NSFont* NSFont::fontWithName(NSString* name, CGFloat size)
{
    // Looks for an installed family, ignoring case, and gives null when there is none; QFont
    // itself would quietly substitute another.
    if (!name || !QFontDatabase::families().contains(QString::fromStdString(name->utf8()), Qt::CaseInsensitive))
        return nullptr;
    return NSAutoreleased<NSFont>(name->utf8(), size, false);
}

NSFont* NSFont::systemFontOfSize(CGFloat size)
{
    // Only the family is taken from Qt's system font; the size is the caller's and the weight is
    // fixed here.
    return NSAutoreleased<NSFont>(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString(),
                                  size, false);
}

NSFont* NSFont::boldSystemFontOfSize(CGFloat size)
{
    return NSAutoreleased<NSFont>(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString(),
                                  size, true);
}

NSFont* NSFont::userFixedPitchFontOfSize(CGFloat size)
{
    return NSAutoreleased<NSFont>(QFontDatabase::systemFont(QFontDatabase::FixedFont).family().toStdString(), size,
                                  false);
}

CGFloat NSFont::pointSize() const
{
    return m_font->pointSizeF();
}

NSString* NSFont::fontName() const
{
    return NSString::string(m_font->family().toStdString());
}

NSSize NSStringSize(NSString* string, const NSStringAttributes& attributes)
{
    if (!string)
        return NSZeroSize;
    QFontMetricsF metrics(fontOf(attributes));
    // Measured as a single line: the advance of the whole string by the height of one line,
    // however long the string is.
    return NSMakeSize(metrics.horizontalAdvance(QString::fromStdString(string->utf8())), metrics.height());
}

void NSStringDrawAtPoint(NSString* string, NSPoint point, const NSStringAttributes& attributes)
{
    // A null string measures zero and is then turned away by NSStringDrawInRect.
    NSSize size = NSStringSize(string, attributes);
    NSStringDrawInRect(string, NSRect{point, size}, attributes);
}

void NSStringDrawInRect(NSString* string, NSRect rect, const NSStringAttributes& attributes)
{
    auto* context = NSGraphicsContext::currentContext();
    if (!context || !string)
        return;
    // Text needs y running down, or its glyphs would come out mirrored in a y-up context. The
    // painter's state is restored afterwards, so the font and pen set here do not leak out.
    context->drawUpright(rect, [&] {
        QPainter& painter = context->painter();
        painter.setFont(fontOf(attributes));
        painter.setPen(attributes.foregroundColor ? AppKit::qtColor(attributes.foregroundColor) : QColor(Qt::black));
        painter.drawText(QRectF(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QString::fromStdString(string->utf8()));
    });
}
