// Buttons over Qt's: a push button, or a check box or radio button once the type says so.
#include <AppKit/NSButton.h>

#include <AppKit/NSImage.h>
#include <Foundation/NSValue.h>

#include <QCheckBox>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

namespace {

QAbstractButton* makeKind(NSButtonType type)
{
    switch (type) {
    case NSSwitchButton: return new QCheckBox;
    case NSRadioButton: return new QRadioButton;
    default: {
        auto* button = new QPushButton;
        button->setCheckable(type == NSPushOnPushOffButton || type == NSToggleButton || type == NSOnOffButton);
        return button;
    }
    }
}

// A click leaves the keys where they were, as the platform's buttons do; Tab still reaches the button.
QAbstractButton* makeButton(NSButtonType type)
{
    QAbstractButton* button = makeKind(type);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

}  // namespace

NSButton::NSButton(NSRect frame) : NSControl(frame, makeButton(NSMomentaryPushInButton))
{
    QObject::connect(button(), &QAbstractButton::clicked, [this] { userChangedValue(); });
}

QAbstractButton* NSButton::button() const
{
    return static_cast<QAbstractButton*>(widget());
}

NSString* NSButton::title() const
{
    return NSString::string(button()->text().toStdString());
}

void NSButton::setTitle(NSString* title)
{
    button()->setText(QString::fromStdString(title ? title->utf8() : std::string()));
}

// Qt has a class per kind of button: a new type puts a new widget in the old one's place.
void NSButton::setButtonType(NSButtonType type)
{
    QAbstractButton* old = button();
    QAbstractButton* fresh = makeButton(type);
    fresh->setText(old->text());
    fresh->setIcon(old->icon());
    fresh->setEnabled(old->isEnabled());
    QObject::connect(fresh, &QAbstractButton::clicked, [this] { userChangedValue(); });
    replaceWidget(fresh);
}

NSCellStateValue NSButton::state() const
{
    if (auto* box = qobject_cast<QCheckBox*>(button()); box && box->checkState() == Qt::PartiallyChecked)
        return NSMixedState;
    return button()->isChecked() ? NSOnState : NSOffState;
}

void NSButton::setState(NSCellStateValue state)
{
    if (auto* box = qobject_cast<QCheckBox*>(button()); box && state == NSMixedState) {
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
        return;
    }
    button()->setChecked(state == NSOnState);
}

void NSButton::setImage(NSImage* image)
{
    m_image = image;
    button()->setIcon(image ? QIcon(QPixmap::fromImage(image->image())) : QIcon());
    if (image)
        button()->setIconSize(QSize(int(image->size().width), int(image->size().height)));
}

void NSButton::setKeyEquivalent(NSString* key)
{
    bool wasReturn = m_keyEquivalent == "\r";
    m_keyEquivalent = key ? key->utf8() : std::string();
    // An alert's first button is its default whatever key it has; only Return given or taken changes the look.
    if (auto* push = qobject_cast<QPushButton*>(button()); push && wasReturn != (m_keyEquivalent == "\r"))
        push->setDefault(!wasReturn);
}

NSString* NSButton::keyEquivalent() const
{
    return NSString::string(m_keyEquivalent);
}

// The key equivalent has no modifier of its own: the event's command, control or option keys make it another key.
// Enter on the keypad stands for Return, as on the platform's keyboards.
bool NSButton::performKeyEquivalent(NSEvent* event)
{
    if (m_keyEquivalent.empty() || !isEnabled() || isHiddenOrHasHiddenAncestor()
        || (event->modifierFlags() & (NSCommandKeyMask | NSControlKeyMask | NSAlternateKeyMask)))
        return false;
    std::string key = event->charactersIgnoringModifiers()->utf8();
    if (key == std::string(1, char(NSEnterCharacter)))
        key = "\r";
    if (key != m_keyEquivalent)
        return false;
    performClick(nullptr);
    return true;
}

void NSButton::performClick(id)
{
    button()->click();
}

id NSButton::objectValue() const
{
    return NSNumber::numberWithInteger(state());
}
