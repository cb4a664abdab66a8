// The pointer and keys through XTest on the display Qt uses, at the places Qt gives for the widgets.
#include "Person.h"

#include "MenuBar.h"
#include "WindowWidget.h"
#include "XTestInput.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>

namespace Person {

namespace {

// A connection of our own: the events go through the server like any device's.
Display* display()
{
    // Opened on first use and kept from then on. A null name makes Xlib read the DISPLAY variable.
    // A failed open is kept as null and not tried again.
    static Display* connection = XOpenDisplay(nullptr);
    return connection;
}

void clickAtGlobal(QPoint point)
{
    // The click has only reached the X server when this returns. Qt reads it from its own
    // connection while the loop is served.
    XTestInput::click(display(), point.x(), point.y());
    serve(150);
}

void clickWidgetAt(QWidget* widget, QPoint local)
{
    clickAtGlobal(widget->mapToGlobal(local));
}

QComboBox* comboOf(NSPopUpButton* popUp)
{
    // Null when the button's widget is no combo box. popUpListIsOpen checks for that, so
    // choosePopUpItem may use the result once the list is open.
    return qobject_cast<QComboBox*>(popUp->widget());
}

QMenuBar* drawnBar()
{
    return qobject_cast<QMenuBar*>(AppKit::MenuBar::window());
}

QAction* actionTitled(const QList<QAction*>& actions, const std::string& title)
{
    for (QAction* action : actions) {
        // Qt marks a menu's shortcut letter with an ampersand, so "&File" matches "File". text()
        // returns a copy, so the action keeps its mark.
        if (action->text().remove('&').toStdString() == title)
            return action;
    }
    return nullptr;
}

}  // namespace

bool available()
{
    int event = 0, error = 0, major = 0, minor = 0;
    // The connection is tested first, because XTestQueryExtension needs an open one.
    return display() && XTestQueryExtension(display(), &event, &error, &major, &minor);
}

void serve(int milliseconds)
{
    // The condition never holds, so the loop is served for the full time.
    serveUntil([] { return false; }, milliseconds);
}

bool serveUntil(const std::function<bool()>& done, int milliseconds)
{
    // Measured in real time, not on the program's clock, which may be virtual. The condition is
    // tested before the deadline, so one that already holds succeeds even with 0 milliseconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool waitUntilShown(NSWindow* window)
{
    QWidget* widget = window->widget();
    // windowHandle() is null until Qt has made the native window, so each round asks for it again.
    bool shown = serveUntil([widget] { return widget->windowHandle() && widget->windowHandle()->isExposed(); }, 10000);
    serve(200);  // drawn, and the window system settled
    return shown;
}

void moveAway()
{
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    // right() and bottom() are the last pixels inside the screen: 1919 for a width of 1920 from 0.
    XTestInput::moveTo(display(), screen.right(), screen.bottom());
    serve(100);
}

void click(NSView* view)
{
    QWidget* widget = view->widget();
    clickWidgetAt(widget, widget->rect().center());
}

void press(const std::string& keyName, bool command)
{
    XTestInput::press(display(), keyName, command ? "Control_L" : nullptr);
    serve(150);
}

void pressWithShift(const std::string& keyName)
{
    XTestInput::press(display(), keyName, "Shift_L");
    serve(150);
}

void whenReady(std::function<bool()> ready, std::function<void()> action)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, ready = std::move(ready), action = std::move(action)] {
        if (!ready())
            return;
        // Stopped before the action, which may run a loop of its own: a timer still ticking there
        // would start the action again. The deletion is deferred because the timer's connection
        // owns the function now running.
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start(50);
}

bool fileDialogIsOpen()
{
    // Only the active modal widget counts here, while dialogIsOpen looks through all the top-level
    // windows.
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    return dialog && dialog->windowHandle() && dialog->windowHandle()->isExposed();
}

bool dialogIsOpen()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget* window) {
        return qobject_cast<const QDialog*>(window) && window->isVisible();
    });
}

void type(const std::string& text)
{
    XTestInput::type(display(), text);
    serve(150);
}

bool chooseMenuItem(const std::string& menuTitle, const std::string& itemTitle)
{
    QMenuBar* bar = drawnBar();
    if (!bar || !serveUntil([bar] { return bar->windowHandle() && bar->windowHandle()->isExposed(); }, 5000))
        return false;
    QAction* title = actionTitled(bar->actions(), menuTitle);
    if (!title || !title->menu())
        return false;
    QMenu* menu = title->menu();
    clickWidgetAt(bar, bar->actionGeometry(title).center());
    if (!serveUntil([menu] { return menu->isVisible(); }, 5000))
        return false;
    // Looked up once the menu is open, so that changes made as it opens are seen.
    QAction* item = actionTitled(menu->actions(), itemTitle);
    if (!item || !item->isEnabled())
        return false;
    clickWidgetAt(menu, menu->actionGeometry(item).center());
    // True says that the menu closed after the click, not that the item's action has finished.
    return serveUntil([menu] { return !menu->isVisible(); }, 5000);
}

bool popUpListIsOpen(NSPopUpButton* popUp)
{
    QComboBox* combo = comboOf(popUp);
    return combo && combo->view()->isVisible();
}

bool choosePopUpItem(NSPopUpButton* popUp, NSInteger index)
{
    click(popUp);
    if (!serveUntil([popUp] { return popUpListIsOpen(popUp); }, 5000))
        return false;
    QAbstractItemView* list = comboOf(popUp)->view();
    QRect item = list->visualRect(list->model()->index(int(index), 0));
    // visualRect answers in the viewport's coordinates, so the point is mapped from the viewport
    // and not from the list around it.
    clickWidgetAt(list->viewport(), item.center());
    return serveUntil([popUp] { return !popUpListIsOpen(popUp); }, 5000);
}

std::string menuBarWindowTitle()
{
    QWidget* window = AppKit::MenuBar::window();
    return window && window->isVisible() ? window->windowTitle().toStdString() : std::string();
}

}  // namespace Person
