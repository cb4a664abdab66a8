// Alerts over QMessageBox, whose buttons and suppression check box are NSButtons' own widgets.
#include <AppKit/NSAlert.h>

#include "EventDispatcher.h"
#include "Script.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSWindow.h>
#include "WindowWidget.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr const char* kModalPanelMode = "NSModalPanelRunLoopMode";

QString qt(NSString* text)
{
    return QString::fromStdString(text ? text->utf8() : std::string());
}

}  // namespace

NSAlert::NSAlert() : m_box(std::make_unique<QMessageBox>())
{
    m_box->setIcon(QMessageBox::Warning);
}

// The references taken by `new` in addButtonWithTitle() and suppressionButton() are given back
// here, while the message box still exists: members are destroyed only after this body.
NSAlert::~NSAlert()
{
    for (NSButton* button : m_buttons)
        button->release();
    if (m_suppression)
        m_suppression->release();
}

NSAlert* NSAlert::alertWithMessageText(NSString* message, NSString* defaultButton, NSString* alternateButton,
                                       NSString* otherButton, const char* informativeFormat, ...)
{
    NSAlert* alert = NSAutoreleased<NSAlert>();
    // Makes codeOfClickedButton() answer with the older return codes instead of numbering from
    // NSAlertFirstButtonReturn.
    alert->m_legacyReturns = true;
    alert->setMessageText(message);
    // A null format leaves the informative text empty; otherwise the variable arguments are
    // formatted as printf's would be.
    if (informativeFormat) {
        va_list arguments;
        va_start(arguments, informativeFormat);
        alert->setInformativeText(NSString::stringWithFormatArguments(informativeFormat, arguments));
        va_end(arguments);
    }
    // The default button must be added first: addButtonWithTitle() gives Return to the first
    // button, and index 0 is what answers NSAlertDefaultReturn.
    alert->addButtonWithTitle(defaultButton ? defaultButton : NSSTR("OK"));
    if (alternateButton)
        alert->addButtonWithTitle(alternateButton);
    if (otherButton)
        alert->addButtonWithTitle(otherButton);
    return alert;
}

void NSAlert::setMessageText(NSString* text)
{
    m_box->setText(qt(text));
}

NSString* NSAlert::messageText() const
{
    return NSString::string(m_box->text().toStdString());
}

void NSAlert::setInformativeText(NSString* text)
{
    m_box->setInformativeText(qt(text));
}

NSString* NSAlert::informativeText() const
{
    return NSString::string(m_box->informativeText().toStdString());
}

void NSAlert::setAlertStyle(NSAlertStyle style)
{
    m_style = style;
    // Indexed by the style's value, so the order of the icons matters. The remainder keeps a
    // larger value inside the table: 4 takes entry 1, Information.
    static const QMessageBox::Icon icons[] = {QMessageBox::Warning, QMessageBox::Information, QMessageBox::Critical};
    m_box->setIcon(icons[style % 3]);
}

void NSAlert::setIcon(NSImage* icon)
{
    // Nil keeps the present icon. The image is fitted into 64 by 64 with its proportions kept, so
    // 128 by 32 becomes 64 by 16.
    if (icon)
        m_box->setIconPixmap(QPixmap::fromImage(icon->image()).scaled(64, 64, Qt::KeepAspectRatio,
                                                                      Qt::SmoothTransformation));
}

NSButton* NSAlert::addButtonWithTitle(NSString* title)
{
    // The alert owns this reference through m_buttons; the caller gets the pointer without a
    // reference of its own.
    auto* button = new NSButton(NSMakeRect(0, 0, 80, 24));
    button->setTitle(title);
    auto* push = static_cast<QPushButton*>(button->widget());
    // Every button gets the same role, so the role cannot tell which was clicked:
    // codeOfClickedButton() compares widgets instead.
    m_box->addButton(push, QMessageBox::AcceptRole);
    // Tested before the button joins m_buttons, so it holds for the first button alone.
    if (m_buttons.empty())
        m_box->setDefaultButton(push);
    // Only this exact title gets Escape here. A button titled otherwise gets it through its key
    // equivalent in prepareToShow().
    if (title && title->utf8() == "Cancel")
        m_box->setEscapeButton(push);
    m_buttons.push_back(button);
    return button;
}

NSArray* NSAlert::buttons() const
{
    NSMutableArray* buttons = NSMutableArray::array();
    for (NSButton* button : m_buttons)
        buttons->addObject(button);
    return buttons;
}

void NSAlert::setShowsSuppressionButton(bool shows)
{
    // Asking for the box creates it, even when it is only to be hidden.
    NSButton* box = suppressionButton();
    box->setHidden(!shows);
}

NSButton* NSAlert::suppressionButton()
{
    // Made once, on first request, and hidden until setShowsSuppressionButton() shows it. The
    // button type is set before widget() is read, because the cast below takes that widget for a
    // check box.
    if (!m_suppression) {
        m_suppression = new NSButton(NSMakeRect(0, 0, 200, 20));
        m_suppression->setButtonType(NSSwitchButton);
        m_suppression->setTitle(NSSTR("Do not show this message again"));
        m_suppression->setHidden(true);
        m_box->setCheckBox(static_cast<QCheckBox*>(m_suppression->widget()));
    }
    return m_suppression;
}

NSModalResponse NSAlert::codeOfClickedButton() const
{
    // Null when the box ended without a click, as when NSApplication::terminate() rejects it; no
    // button matches then and the answer is NSModalResponseAbort.
    QAbstractButton* clicked = m_box->clickedButton();
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        if (m_buttons[i]->widget() != clicked)
            continue;
        if (m_legacyReturns)
            return i == 0 ? NSAlertDefaultReturn : i == 1 ? NSAlertAlternateReturn : NSAlertOtherReturn;
        // Codes follow the order of adding: the third button, index 2, answers
        // NSAlertFirstButtonReturn + 2.
        return NSAlertFirstButtonReturn + NSModalResponse(i);
    }
    return NSModalResponseAbort;
}

// What the program set up to now: an OK button where it added none, and a button it gave Escape answers Escape.
void NSAlert::prepareToShow()
{
    if (m_buttons.empty())
        addButtonWithTitle(NSSTR("OK"));
    // Done at showing time, since a key equivalent may be set after the button was added. It
    // overrides the choice made by the title "Cancel", and the last button with Escape wins.
    for (NSButton* button : m_buttons) {
        if (button->keyEquivalent()->utf8() == "\x1b")
            m_box->setEscapeButton(static_cast<QPushButton*>(button->widget()));
    }
    // Qt sizes the box by its message alone, so a short message wrapped the informative text into a narrow
    // column: the text gets the narrowest width at which the label lays it out as at about eighty characters.
    if (auto* informative = m_box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->ensurePolished();  // measured in the font it is shown in
        QFontMetrics metrics = informative->fontMetrics();
        const int widest = metrics.horizontalAdvance(QString(80, QLatin1Char('n')));
        // The height at the widest allowed width is the target: no narrower width may need more
        // lines than this.
        const int height = informative->heightForWidth(widest);
        // The search starts at the longest line as the text itself breaks it, capped at the
        // widest. With a widest of 560 and a longest line of 300 it starts at 300.
        int width = 0;
        for (const QString& line : informative->text().split(QLatin1Char('\n')))
            width = std::max(width, metrics.horizontalAdvance(line));
        width = std::min(width, widest);
        // Widens by one average character while the label still wraps to more height. It stops at
        // the widest width or less than one step past it.
        while (width < widest && informative->heightForWidth(width) > height)
            width += metrics.averageCharWidth();
        informative->setMinimumWidth(width);
    }
    // A scripted run has no person to read the alert: its log says what the alert said.
    if (AppKit::Script::isPlaying())
        std::fprintf(stderr, "alert: %s\n",
                     (m_box->text() + QLatin1Char(' ') + m_box->informativeText()).simplified().toStdString().c_str());
}

NSModalResponse NSAlert::runModal()
{
    prepareToShow();
    NSApplication::sharedApplication();
    Machine::Clock::ThreadScope mainThread;
    // The mode is pushed only around exec() and popped right after it returns, so an enclosing run
    // gets its own mode back.
    AppKit::mainDispatcher()->pushMode(kModalPanelMode);
    m_box->exec();
    AppKit::mainDispatcher()->popMode();
    return codeOfClickedButton();
}

void NSAlert::beginSheetModalForWindow(NSWindow* window, std::function<void(NSModalResponse)> completionHandler)
{
    prepareToShow();
    if (window) {
        // The window flags are passed along with the parent: setParent() with the parent alone
        // would clear them and embed the box in the window as a plain child.
        m_box->setParent(window->widget(), m_box->windowFlags() | Qt::Sheet);
        m_box->setWindowModality(Qt::WindowModal);
    }
    retain();  // the alert lives until its sheet ends
    // Connected before open(), which returns at once; the answer arrives only through this
    // handler. Being single-shot, it matches the one retain() above, so showing the same alert
    // again does not run an earlier handler or release twice.
    QObject::connect(m_box.get(), &QDialog::finished, m_box.get(), [this, completionHandler](int) {
        if (completionHandler)
            completionHandler(codeOfClickedButton());
        // Not release(): this runs inside a signal of m_box, which the alert owns, and dropping
        // the last reference here would destroy the box while it is still emitting.
        autorelease();
    }, Qt::SingleShotConnection);
    m_box->open();
}
