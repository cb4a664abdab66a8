// Text fields and labels over QLineEdit: the action goes when editing ends with Return or the focus leaving.
#include <AppKit/NSTextField.h>

#include "DrawingState.h"

#include <AppKit/NSColor.h>

#include <QFontMetrics>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>

NSTextField::NSTextField(NSRect frame) : NSControl(frame, new QLineEdit)
{
    QObject::connect(edit(), &QLineEdit::editingFinished, [this] {
        if (edit()->isModified()) {
            edit()->setModified(false);
            userChangedValue();
        }
    });
}

NSTextField* NSTextField::labelWithString(NSString* text)
{
    auto* label = NSAutoreleased<NSTextField>(NSZeroRect);
    label->setStringValue(text);
    label->setEditable(false);
    label->setSelectable(false);
    label->setBezeled(false);
    label->setDrawsBackground(false);
    return label;
}

QLineEdit* NSTextField::edit() const
{
    return static_cast<QLineEdit*>(widget());
}

NSString* NSTextField::stringValue() const
{
    if (m_lineBreakMode == NSLineBreakByTruncatingMiddle && !m_editable)
        return NSString::string(m_text);
    return NSString::string(edit()->text().toStdString());
}

void NSTextField::setStringValue(NSString* value)
{
    m_text = value ? value->utf8() : std::string();
    showText();
}

void NSTextField::setLineBreakMode(NSLineBreakMode mode)
{
    m_text = stringValue()->utf8();
    m_lineBreakMode = mode;
    showText();
}

void NSTextField::showText()
{
    QString text = QString::fromStdString(m_text);
    if (m_lineBreakMode == NSLineBreakByTruncatingMiddle && !m_editable) {
        constexpr int kTextMargins = 6;  // the line edit's own, either side of the text
        text = edit()->fontMetrics().elidedText(text, Qt::ElideMiddle, edit()->contentsRect().width() - kTextMargins);
    }
    edit()->setText(text);
    edit()->setModified(false);
}

void NSTextField::setEditable(bool editable)
{
    m_editable = editable;
    edit()->setReadOnly(!editable);
    edit()->setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
}

void NSTextField::setBezeled(bool bezeled)
{
    edit()->setFrame(bezeled);
}

void NSTextField::setDrawsBackground(bool draws)
{
    QPalette palette = edit()->palette();
    palette.setColor(QPalette::Base, draws ? edit()->style()->standardPalette().color(QPalette::Base)
                                           : QColor(Qt::transparent));
    edit()->setPalette(palette);
}

void NSTextField::setAlignment(NSTextAlignment alignment)
{
    static const Qt::Alignment qt[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter};
    edit()->setAlignment(qt[alignment % 3] | Qt::AlignVCenter);
}

void NSTextField::setTextColor(NSColor* color)
{
    QPalette palette = edit()->palette();
    palette.setColor(QPalette::Text, color ? AppKit::qtColor(color) : QColor(Qt::black));
    edit()->setPalette(palette);
}

void NSTextField::setPlaceholderString(NSString* placeholder)
{
    edit()->setPlaceholderText(QString::fromStdString(placeholder ? placeholder->utf8() : std::string()));
}
