// Text fields and labels over QLineEdit: the action goes when editing ends with Return or the focus leaving.
#include <AppKit/NSTextField.h>

#include "DrawingState.h"

#include <AppKit/NSColor.h>

#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

constexpr int kTextMargin = 3;  // the line edit's own, either side of the text

// Qt's line edit, which draws a wrapping field's text itself (it has one line of its own): on as many lines as the
// width makes, from the top, while no one edits it.
class FieldEdit : public QLineEdit {
public:
    bool wraps = false;

    // Where the text is laid out.
    QRect textRect() const { return contentsRect().adjusted(kTextMargin, 1, -kTextMargin, -1); }
    static constexpr int kWrapFlags = Qt::AlignTop | Qt::TextWordWrap;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!wraps || hasFocus()) {
            QLineEdit::paintEvent(event);
            return;
        }
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Base));
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
        painter.drawText(textRect(), int(alignment() & Qt::AlignHorizontal_Mask) | kWrapFlags, text());
    }
};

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

NSTextField::NSTextField(NSRect frame) : NSControl(frame, new FieldEdit)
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
    label->setEditable(false);
    label->setSelectable(false);
    label->setBezeled(false);
    label->setDrawsBackground(false);
    label->setStringValue(text);
    return label;
}

NSTextField* NSTextField::wrappingLabelWithString(NSString* text)
{
    NSTextField* label = labelWithString(text);
    label->setLineBreakMode(NSLineBreakByWordWrapping);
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
    static_cast<FieldEdit*>(edit())->wraps = mode == NSLineBreakByWordWrapping;
    showText();
}

NSSize NSTextField::sizeThatFits(NSSize size) const
{
    auto* field = static_cast<FieldEdit*>(edit());
    const QFontMetrics metrics = field->fontMetrics();
    const QString text = QString::fromStdString(stringValue()->utf8());
    // The field's own space around its text, from its shape now.
    const QSize around = field->size() - field->textRect().size();
    if (m_lineBreakMode != NSLineBreakByWordWrapping)
        return NSMakeSize(metrics.horizontalAdvance(text) + around.width(), metrics.height() + around.height());
    const int width = std::max(1, int(size.width) - around.width());
    QRect laid = metrics.boundingRect(QRect(0, 0, width, 1 << 20), FieldEdit::kWrapFlags, text);
    return NSMakeSize(laid.width() + around.width(), laid.height() + around.height());
}

void NSTextField::showText()
{
    QString text = QString::fromStdString(m_text);
    if (!showsWholeText())
        text = edit()->fontMetrics().elidedText(text, Qt::ElideMiddle, edit()->contentsRect().width() - 2 * kTextMargin);
    edit()->setText(text);
    edit()->setModified(false);
    // Qt shows the end of a line too long for it, as where one types on; a label shows its start, cut at the right.
    // (An editable field keeps Qt's place for the cursor, at the end, where typing goes on.)
    if (!m_editable)
        edit()->setCursorPosition(0);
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
