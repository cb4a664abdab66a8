// Real windows on an X server (the test runs under xvfb-run): a screenshot checked by pixel, and a scripted
// run of a program that opens a window, has its button pressed and quits.
#include <AppKit/NSApplication.h>
#include <AppKit/NSBezierPath.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>

#include "WindowWidget.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {

class Halves : public NSView {
public:
    using NSView::NSView;
    void drawRect(NSRect) override
    {
        NSColor::blueColor()->set();
        NSBezierPath::fillRect(NSMakeRect(0, 0, bounds().size.width, bounds().size.height / 2));
        NSColor::yellowColor()->set();
        NSBezierPath::fillRect(NSMakeRect(0, bounds().size.height / 2, bounds().size.width, bounds().size.height / 2));
    }
};

// Serves events until the window is on screen and painted (the server says when, not a clock).
void waitUntilShown(QWidget* widget)
{
    while (!widget->windowHandle() || !widget->windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    widget->repaint();
    QApplication::sync();
}

TEST(RealWindow, ScreenshotShowsTheViewUprightOnTheScreen)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    NSApplication::sharedApplication();
    NSWindow* window = new NSWindow(NSMakeRect(50, 50, 160, 100), NSBorderlessWindowMask);
    Halves* view = new Halves(NSMakeRect(0, 0, 160, 100));
    window->setContentView(view);
    view->release();
    window->makeKeyAndOrderFront(nullptr);
    waitUntilShown(window->widget());
    QRect frame = window->widget()->geometry();
    QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    shot.save("appkit-screenshot.png");
    QColor top = shot.pixelColor(frame.x() + 80, frame.y() + 20);
    QColor bottom = shot.pixelColor(frame.x() + 80, frame.y() + 80);
    EXPECT_EQ(top, QColor(255, 255, 0)) << top.name().toStdString();
    EXPECT_EQ(bottom, QColor(0, 0, 255)) << bottom.name().toStdString();
    window->release();
}

TEST(RealWindow, ScriptedRunPressesTheButtonAndQuits)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const char* script = "appkit-demo.script";
    std::ofstream(script) << "wait window \"Script Demo\"\npress \"Press Me\"\npress \"Press Me\"\nquit\n";
    std::string command = std::string("HL40_SCRIPT=") + script + " " + HL40_SCRIPT_DEMO + " 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_TRUE(child);
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, child))
        output += buffer;
    int status = pclose(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("pressed\npressed\nterminating\n"), std::string::npos) << output;
}

}  // namespace
