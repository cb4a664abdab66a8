// The application: makes Qt's application over the machine-clock dispatcher, runs it, modal runs, termination.
#include <AppKit/NSApplication.h>

#include "EventDispatcher.h"
#include "KeyEquivalents.h"
#include "MenuBar.h"
#include "PrivilegedToolkit.h"
#include "QuitKey.h"
#include "Script.h"
#include "SoftwareGL.h"
#include <AppKit/TerminationSignals.h>
#include "WindowWidget.h"

#include <AppKit/NSMenu.h>
#include <AppKit/NSWindow.h>
#include <WindowFocus/WindowFocus.h>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QWindow>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformintegration.h>

#include <algorithm>
#include <fstream>
#include <iterator>

NSApplication* NSApp = nullptr;

namespace {

std::vector<std::string> s_arguments;
std::vector<QEventLoop*> s_loops;  // the main run, then each modal run inside it
bool s_terminating = false;        // a terminate is ending the runs, until the last of them returned
constexpr const char* kModalPanelMode = "NSModalPanelRunLoopMode";

// The arguments as the kernel gave them, for a program that makes the application before NSApplicationMain.
std::vector<std::string> processArguments()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

// Qt's application over our dispatcher. Qt sees only the program's name: the arguments are the program's.
void makeQtApplication()
{
    static int argc = 1;
    static std::string name = s_arguments.empty() ? std::string("application") : s_arguments[0];
    static char* argv[] = {name.data(), nullptr};
    // The platform's glib-based dispatcher misses X events when only ever asked for passes that do not block;
    // its plain Unix one serves them.
    AppKit::confineQtToRootsFiles();
    qputenv("QT_NO_GLIB", "1");
    // Before Qt's threads start, which may read the environment as it changes.
    AppKit::tuneSoftwareGL();
    auto* dispatcher = new AppKit::EventDispatcher;
    QCoreApplication::setEventDispatcher(dispatcher);
    new QApplication(argc, argv);
    WindowFocus::install();
    AppKit::QuitKey::install();
    AppKit::KeyEquivalents::install();
    dispatcher->adoptPlatformDispatcher(QGuiApplicationPrivate::platformIntegration()->createEventDispatcher());
    QApplication::setQuitOnLastWindowClosed(false);
}

// Files named on the command line, as the Finder would open them: arguments that are no "-key value" default.
std::vector<std::string> filesToOpen()
{
    std::vector<std::string> files;
    for (size_t i = 1; i < s_arguments.size(); ++i) {
        if (s_arguments[i].starts_with('-'))
            ++i;
        else
            files.push_back(s_arguments[i]);
    }
    return files;
}

// Qt counts a window as modal from its showing to its hiding as a modal one. A window already on screen when its
// run starts, or still there when it ends, is entered in that count or taken out of it here: otherwise it would
// block the application's other windows after it is hidden.
void setModality(QWidget* widget, Qt::WindowModality modality)
{
    QWindow* shown = widget->isVisible() ? widget->windowHandle() : nullptr;
    if (shown && modality == Qt::NonModal)
        QGuiApplicationPrivate::hideModalWindow(shown);
    widget->setWindowModality(modality);
    if (shown && modality != Qt::NonModal)
        QGuiApplicationPrivate::showModalWindow(shown);
}

// Runs the loop as the innermost run; once the last run returned, a terminate is a new one.
int runInnermost(QEventLoop& loop)
{
    s_loops.push_back(&loop);
    int code = loop.exec();
    s_loops.pop_back();
    if (s_loops.empty())
        s_terminating = false;
    return code;
}

}  // namespace

NSApplication::NSApplication() = default;

NSApplication* NSApplication::sharedApplication()
{
    if (!NSApp) {
        if (s_arguments.empty())
            s_arguments = processArguments();
        makeQtApplication();
        NSApp = new NSApplication;
    }
    return NSApp;
}

void NSApplication::setArguments(int argc, const char* const* argv)
{
    s_arguments.assign(argv, argv + argc);
}

const std::vector<std::string>& NSApplication::arguments()
{
    return s_arguments;
}

void NSApplication::finishLaunching()
{
    if (m_launched)
        return;
    m_launched = true;
    // The script plays from the start, so that it also answers an alert shown while the program launches.
    if (!AppKit::Script::startFromEnvironment()) {
        terminate(nullptr);
        return;
    }
    if (m_delegate)
        m_delegate->applicationWillFinishLaunching(this);
    for (const std::string& file : filesToOpen()) {
        if (m_delegate && m_running)
            m_delegate->applicationOpenFile(this, NSString::string(file));
    }
    if (!m_running)
        return;  // terminated from an alert of the launch
    if (m_delegate)
        m_delegate->applicationDidFinishLaunching(this);
    if (m_mainMenu)
        AppKit::MenuBar::show(m_mainMenu);
}

void NSApplication::run()
{
    Machine::Clock::ThreadScope mainThread;
    AppKit::TerminationSignals signals;
    m_running = true;
    finishLaunching();
    if (!m_running)
        return;  // terminated while launching
    QEventLoop loop;
    runInnermost(loop);
    m_running = false;
}

void NSApplication::terminate(id)
{
    // The runs are ending already: a second quit in the same pass (a key pressed twice) tells the delegate nothing.
    if (s_terminating)
        return;
    if (m_delegate && m_delegate->applicationShouldTerminate(this) == NSTerminateCancel)
        return;
    s_terminating = !s_loops.empty();
    if (m_delegate)
        m_delegate->applicationWillTerminate(this);
    m_running = false;
    for (QEventLoop* loop : s_loops)
        loop->exit(NSModalResponseAbort);
    // Alerts and panels run Qt's own modal loops: they are cancelled, so that the runs inside them end too.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible() && dialog->isModal())
            dialog->reject();
    }
}

void NSApplication::stop(id)
{
    if (!s_loops.empty())
        s_loops.front()->exit(0);
}

NSModalResponse NSApplication::runModalForWindow(NSWindow* window)
{
    if (!window)
        return NSModalResponseAbort;
    Machine::Clock::ThreadScope mainThread;
    NSWindow* outer = m_modalWindow;
    m_modalWindow = window;
    setModality(window->widget(), Qt::ApplicationModal);
    window->makeKeyAndOrderFront(nullptr);
    AppKit::mainDispatcher()->pushMode(kModalPanelMode);
    QEventLoop loop;
    int code = runInnermost(loop);
    AppKit::mainDispatcher()->popMode();
    setModality(window->widget(), Qt::NonModal);
    m_modalWindow = outer;
    return code;
}

void NSApplication::stopModalWithCode(NSModalResponse code)
{
    // The innermost run is the modal one, also when no main run encloses it.
    if (m_modalWindow && !s_loops.empty())
        s_loops.back()->exit(int(code));
}

void NSApplication::stopModal()
{
    stopModalWithCode(NSModalResponseStop);
}

void NSApplication::abortModal()
{
    stopModalWithCode(NSModalResponseAbort);
}

void NSApplication::setMainMenu(NSMenu* menu)
{
    if (menu)
        menu->retain();
    if (m_mainMenu)
        m_mainMenu->release();
    m_mainMenu = menu;
    if (m_launched)
        AppKit::MenuBar::show(menu);
}

NSArray* NSApplication::windows() const
{
    NSMutableArray* windows = NSMutableArray::array();
    for (NSWindow* window : m_windows)
        windows->addObject(window);
    return windows;
}

void NSApplication::activateIgnoringOtherApps(bool)
{
    NSWindow* window = m_mainWindow ? m_mainWindow : m_keyWindow;
    if (window)
        window->widget()->activateWindow();
}

void NSApplication::sendEvent(NSEvent* event)
{
    NSWindow* window = event->window() ? event->window() : m_keyWindow;
    if (window)
        window->sendEvent(event);
}

void NSApplication::windowOpened(NSWindow* window)
{
    if (std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end())
        m_windows.push_back(window);
}

void NSApplication::windowClosed(NSWindow* window)
{
    if (m_keyWindow == window)
        m_keyWindow = nullptr;
    if (m_mainWindow == window)
        m_mainWindow = nullptr;
    bool anyVisible = std::any_of(m_windows.begin(), m_windows.end(),
                                  [window](NSWindow* w) { return w != window && w->isVisible(); });
    if (!anyVisible && m_running && m_delegate && m_delegate->applicationShouldTerminateAfterLastWindowClosed(this))
        terminate(nullptr);
}

void NSApplication::windowDestroyed(NSWindow* window)
{
    if (m_keyWindow == window)
        m_keyWindow = nullptr;
    if (m_mainWindow == window)
        m_mainWindow = nullptr;
    std::erase(m_windows, window);
}

void NSApplication::setKeyWindow(NSWindow* window)
{
    if (window == m_keyWindow)
        return;
    NSWindow* old = m_keyWindow;
    m_keyWindow = window;
    if (old && old->delegate())
        old->delegate()->windowDidResignKey(old);
    if (window && window->delegate())
        window->delegate()->windowDidBecomeKey(window);
}

void NSApplication::setMainWindow(NSWindow* window)
{
    if (window == m_mainWindow)
        return;
    NSWindow* old = m_mainWindow;
    m_mainWindow = window;
    if (old && old->delegate())
        old->delegate()->windowDidResignMain(old);
    if (window && window->delegate())
        window->delegate()->windowDidBecomeMain(window);
}

int NSApplicationMain(int argc, const char* argv[])
{
    NSApplication::setArguments(argc, argv);
    NSApplication::sharedApplication()->run();
    return AppKit::Script::failed() ? 1 : 0;
}
