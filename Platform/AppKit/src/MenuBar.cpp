// The menu bar's window: a Qt menu bar rebuilt from the main menu whenever one of its menus changes.
#include "MenuBar.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSMenu.h>

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <set>

namespace AppKit::MenuBar {

namespace {

// The bar is its window. Closing it is quitting, as no window of the platform holds its menu bar.
class BarWindow : public QMenuBar {
protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        if (NSApp)
            NSApp->terminate(nullptr);
    }
};

struct Bar {
    NSRef<NSMenu> menu;
    QPointer<BarWindow> window;
    bool rebuildPending = false;
};

Bar& shown()
{
    static Bar bar;
    return bar;
}

// The platform's key equivalent with the command key, which sits where Linux has control; a capital letter adds
// shift.
QKeySequence shortcutOf(NSMenuItem* item)
{
    const std::string key = item->keyEquivalent()->utf8();
    if (key.size() != 1)
        return {};
    char c = key[0];
    Qt::KeyboardModifiers modifiers = Qt::ControlModifier;
    if (c >= 'A' && c <= 'Z')
        modifiers |= Qt::ShiftModifier;
    if (c >= 'a' && c <= 'z')
        c = char(c - 'a' + 'A');
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(static_cast<unsigned char>(c))));
}

void addItems(QMenu* drawn, NSMenu* menu, std::set<QKeySequence>& taken)
{
    for (NSInteger i = 0; i < menu->numberOfItems(); ++i) {
        NSMenuItem* item = menu->itemAtIndex(i);
        if (item->isSeparatorItem()) {
            drawn->addSeparator();
            continue;
        }
        QAction* action = drawn->addAction(QString::fromStdString(item->title()->utf8()));
        action->setEnabled(item->isEnabled());
        if (item->state() != 0) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        // The first item with a key equivalent takes it, as the platform looks through the menus in order.
        QKeySequence shortcut = shortcutOf(item);
        if (!shortcut.isEmpty() && taken.insert(shortcut).second) {
            action->setShortcut(shortcut);
            action->setShortcutContext(Qt::ApplicationShortcut);
        }
        NSRef<NSMenuItem> held(item);
        QObject::connect(action, &QAction::triggered, action, [held] {
            if (held->isEnabled() && held->action())
                held->action()(held);
        });
    }
}

void rebuild()
{
    Bar& b = shown();
    b.rebuildPending = false;
    if (!b.window || !b.menu)
        return;
    b.window->clear();
    std::set<QKeySequence> taken;
    for (NSInteger i = 0; i < b.menu->numberOfItems(); ++i) {
        NSMenuItem* item = b.menu->itemAtIndex(i);
        if (NSMenu* submenu = item->submenu())
            addItems(b.window->addMenu(QString::fromStdString(item->title()->utf8())), submenu, taken);
    }
    b.window->resize(b.window->sizeHint());
}

// Changes come from the items' own actions, which run inside the drawn menus' signals: the bar is rebuilt
// after them.
void changed()
{
    Bar& b = shown();
    if (b.rebuildPending || !b.window)
        return;
    b.rebuildPending = true;
    QMetaObject::invokeMethod(b.window, [] { rebuild(); }, Qt::QueuedConnection);
}

void follow(NSMenu* menu, bool following)
{
    if (!menu)
        return;
    menu->setChangeHandler(following ? std::function<void()>(changed) : nullptr);
    for (NSInteger i = 0; i < menu->numberOfItems(); ++i) {
        if (NSMenu* submenu = menu->itemAtIndex(i)->submenu())
            submenu->setChangeHandler(following ? std::function<void()>(changed) : nullptr);
    }
}

// The application menu's title names the bar's window.
QString titleOf(NSMenu* menu)
{
    NSMenuItem* first = menu->itemAtIndex(0);
    return first ? QString::fromStdString(first->title()->utf8()) : QString();
}

}  // namespace

void show(NSMenu* mainMenu)
{
    Bar& b = shown();
    follow(b.menu, false);
    b.menu = mainMenu;
    if (!mainMenu) {
        delete b.window;
        return;
    }
    follow(mainMenu, true);
    if (!b.window) {
        b.window = new BarWindow;
        b.window->setNativeMenuBar(false);
        if (QScreen* screen = QGuiApplication::primaryScreen())
            b.window->move(screen->availableGeometry().topLeft());
    }
    b.window->setWindowTitle(titleOf(mainMenu));
    rebuild();
    b.window->show();
}

QWidget* window()
{
    return shown().window;
}

}  // namespace AppKit::MenuBar
