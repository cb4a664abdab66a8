// Text fields and labels over QLineEdit: the action goes when editing ends with Return or the focus leaving.
#include <AppKit/NSTextField.h>

#include "DrawingState.h"

#include <AppKit/NSColor.h>

#include <QFontMetrics>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>
#include <QTimer>

#include <functional>

namespace {

// Tells the field when its line edit takes the keys and when it has given them up, the latter once Qt's own handling
// of the loss (which ends the editing and sends the action) is over.
class FocusWatch : public QObject {
public:
    FocusWatch(QLineEdit* edit, std::function<void(bool)> changed) : QObject(edit), m_changed(std::move(changed))
    {
        edit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn)
            m_changed(true);
        else if (event->type() == QEvent::FocusOut)
            QTimer::singleShot(0, this, [this] { m_changed(false); });
        return false;
    }

private:
    std::function<void(bool)> m_changed;
};

}  // namespace

NSTextField::NSTextField(NSRect frame) : NSControl(frame, new QLineEdit)
{
    new FocusWatch(edit(), [this](bool editing) { editingChanged(editing); });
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
    if (!showsWholeText())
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
    if (!showsWholeText()) {
        constexpr int kTextMargins = 6;  // the line edit's own, either side of the text
        text = edit()->fontMetrics().elidedText(text, Qt::ElideMiddle, edit()->contentsRect().width() - kTextMargins);
    }
    edit()->setText(text);
    edit()->setModified(false);
}

bool NSTextField::showsWholeText() const
{
    return m_lineBreakMode != NSLineBreakByTruncatingMiddle || (m_editable && m_editing);
}

// An editable field truncating in the middle: the whole text to edit, both ends of it again once edited.
void NSTextField::editingChanged(bool editing)
{
    if (m_lineBreakMode != NSLineBreakByTruncatingMiddle || !m_editable || editing == m_editing
        || (!editing && edit()->hasFocus()))
        return;
    if (!editing)
        m_text = edit()->text().toStdString();
    m_editing = editing;
    showText();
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
