/*
 * Turns Ctrl+Q into NSApp->terminate() through an event filter on Qt's application, which sees
 * each event before its receiver does. The key passes through untouched while a modal window is up
 * or when the main menu, searched with its submenus at each press, has an item for it.
 */
#include "QuitKey.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSMenu.h>

#include <QApplication>
#include <QKeyEvent>

namespace AppKit::QuitKey {

namespace {

// The program's own item with the key takes it, enabled or not.
bool menuHasQuitKey(NSMenu* menu)
{
    for (NSInteger i = 0; menu && i < menu->numberOfItems(); ++i) {
        NSMenuItem* item = menu->itemAtIndex(i);
        NSString* key = item->keyEquivalent();
        if ((key && key->utf8() == "q") || menuHasQuitKey(item->submenu()))
            return true;
    }
    return false;
}

bool isQuitKey(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<const QKeyEvent*>(event);
    // The modifiers must match exactly, so Ctrl+Shift+Q passes. Repeats are left out, so that
    // holding the keys down asks to quit once.
    return key->key() == Qt::Key_Q && key->modifiers() == Qt::ControlModifier && !key->isAutoRepeat();
}

class Watcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Taken at the focused widget, before a view could swallow it.
        if (!isQuitKey(event) || !watched->isWidgetType() || !NSApp || QApplication::activeModalWidget()
            || menuHasQuitKey(NSApp->mainMenu()))
            return false;
        NSApp->terminate(nullptr);
        return true;
    }
};

}  // namespace

void install()
{
    auto* application = QCoreApplication::instance();
    application->installEventFilter(new Watcher(application));
}

}  // namespace AppKit::QuitKey
