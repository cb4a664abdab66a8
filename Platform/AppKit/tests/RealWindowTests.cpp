// Real windows on an X server (the test runs under xvfb-run): a screenshot checked by pixel, and a scripted
// run of a program that opens a window, has its button pressed and quits.
#include <AppKit/NSApplication.h>
#include <AppKit/NSBezierPath.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSOpenGLView.h>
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
#include <filesystem>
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

// Draws a rectangle texture of 4:2:2 pairs through a fragment shader that keeps only the luma: a grey ramp
// from the texture's left to its right in its first (bottom) row, and from right to left in its top row,
// whatever its chroma.
class LumaView : public NSOpenGLView {
public:
    using NSOpenGLView::NSOpenGLView;
    void prepareOpenGL() override
    {
        const char* source =
            "#extension GL_ARB_texture_rectangle : enable\n"
            "uniform sampler2DRect frame;\n"
            "void main() {\n"
            "  vec4 pair = texture2DRect(frame, gl_TexCoord[0].st);\n"
            "  gl_FragColor = vec4(vec3(pair.g), 1.0);\n"  // Cb Y0 Cr Y1 as RGBA: G is the first luma
            "}\n";
        GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        m_program = glCreateProgram();
        glAttachShader(m_program, shader);
        glLinkProgram(m_program);
        unsigned char pairs[4 * 2 * 4];  // 2 rows of 4 pairs: luma 0, 85, 170, 255, then 255, 170, 85, 0
        for (int i = 0; i < 8; ++i) {
            unsigned char* p = pairs + i * 4;
            const int step = i < 4 ? i : 7 - i;
            p[0] = 200, p[1] = static_cast<unsigned char>(step * 85), p[2] = 30, p[3] = p[1];
        }
        glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, m_texture);
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, 4, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pairs);
    }
    void drawRect(NSRect) override
    {
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(m_program);
        glEnable(GL_TEXTURE_RECTANGLE_ARB);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, m_texture);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0), glVertex2f(-1, -1);
        glTexCoord2f(4, 0), glVertex2f(1, -1);
        glTexCoord2f(4, 2), glVertex2f(1, 1);
        glTexCoord2f(0, 2), glVertex2f(-1, 1);
        glEnd();
        openGLContext()->flushBuffer();
    }
    GLint compiled = 0;

private:
    GLuint m_program = 0;
    GLuint m_texture = 0;
};

TEST(RealWindow, OpenGLViewDrawsARectangleTextureThroughAShader)
{
    NSApplication::sharedApplication();
    NSOpenGLPixelFormatAttribute attributes[] = {NSOpenGLPFADoubleBuffer, NSOpenGLPFAColorSize, 24, 0};
    NSRef<NSOpenGLPixelFormat> format = NSRef<NSOpenGLPixelFormat>::adopt(new NSOpenGLPixelFormat(attributes));
    NSWindow* window = new NSWindow(NSMakeRect(300, 200, 160, 80), NSBorderlessWindowMask);
    LumaView* view = new LumaView(NSMakeRect(0, 0, 160, 80), format);
    window->setContentView(view);
    window->makeKeyAndOrderFront(nullptr);
    waitUntilShown(window->widget());
    QRect frame = window->widget()->geometry();
    QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    EXPECT_EQ(view->compiled, GL_TRUE);
    for (int pair = 0; pair < 4; ++pair) {
        QColor top = shot.pixelColor(frame.x() + pair * 40 + 20, frame.y() + 20);
        QColor bottom = shot.pixelColor(frame.x() + pair * 40 + 20, frame.y() + 60);
        EXPECT_NEAR(top.red(), (3 - pair) * 85, 2) << "pair " << pair << " of the top row";
        EXPECT_NEAR(bottom.red(), pair * 85, 2) << "pair " << pair << " of the bottom row";
        EXPECT_EQ(top.red(), top.blue());
    }
    view->release();
    window->release();
}

// The view's pixels go straight into the window's backing store at the view's place: a view inside another, away
// from the window's corner, shows its picture there, upright, and leaves the picture around it alone, also when
// only a part of it is drawn again.
TEST(RealWindow, OpenGLViewInsideAnotherShowsAtItsPlace)
{
    NSApplication::sharedApplication();
    NSOpenGLPixelFormatAttribute attributes[] = {NSOpenGLPFAColorSize, 24, 0};
    NSRef<NSOpenGLPixelFormat> format = NSRef<NSOpenGLPixelFormat>::adopt(new NSOpenGLPixelFormat(attributes));
    NSWindow* window = new NSWindow(NSMakeRect(320, 20, 240, 160), NSBorderlessWindowMask);
    Halves* around = new Halves(NSMakeRect(0, 0, 240, 160));
    window->setContentView(around);
    around->release();
    LumaView* view = new LumaView(NSMakeRect(60, 20, 160, 80), format);  // y up: 60 from the window's top
    around->addSubview(view);
    view->release();
    window->makeKeyAndOrderFront(nullptr);
    waitUntilShown(window->widget());
    for (bool part : {false, true}) {
        if (part) {
            view->setNeedsDisplayInRect(NSMakeRect(0, 0, 80, 40));  // the bottom left quarter
            QApplication::processEvents();
            QApplication::sync();
        }
        const QRect frame = window->widget()->geometry();
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const int left = frame.x() + 60, top = frame.y() + 60;
        for (int pair = 0; pair < 4; ++pair) {
            EXPECT_NEAR(shot.pixelColor(left + pair * 40 + 20, top + 20).red(), (3 - pair) * 85, 2) << part << pair;
            EXPECT_NEAR(shot.pixelColor(left + pair * 40 + 20, top + 60).red(), pair * 85, 2) << part << pair;
        }
        // Around it: yellow above the middle, blue below, as the view under it draws.
        EXPECT_EQ(shot.pixelColor(frame.x() + 30, frame.y() + 70), QColor(255, 255, 0)) << part;
        EXPECT_EQ(shot.pixelColor(frame.x() + 120, frame.y() + 50), QColor(255, 255, 0)) << part;
        EXPECT_EQ(shot.pixelColor(frame.x() + 30, frame.y() + 110), QColor(0, 0, 255)) << part;
        EXPECT_EQ(shot.pixelColor(frame.x() + 230, frame.y() + 110), QColor(0, 0, 255)) << part;
        EXPECT_EQ(shot.pixelColor(frame.x() + 120, frame.y() + 150), QColor(0, 0, 255)) << part;
    }
    window->release();
}

// Threads of this process named as Mesa's software rasterizer names its own.
int rasterizerThreads()
{
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        count += name.starts_with("llvmpipe-");
    }
    return count;
}

// Without a graphics processor the software rasterizer draws on the drawing thread, set before its first context
// starts it.
TEST(RealWindow, SoftwareGLRunsNoRasterizerThreads)
{
    NSApplication::sharedApplication();
    if (std::filesystem::exists("/dev/dri") && !std::filesystem::is_empty("/dev/dri"))
        GTEST_SKIP() << "a graphics processor may draw here";
    const char* threads = getenv("LP_NUM_THREADS");
    ASSERT_NE(threads, nullptr) << "left to the rasterizer: a thread for each processor";
    if (std::string(threads) != "0")
        GTEST_SKIP() << "the rasterizer's threads were set by hand";
    NSWindow* window = new NSWindow(NSMakeRect(20, 300, 80, 40), NSBorderlessWindowMask);
    LumaView* view = new LumaView(NSMakeRect(0, 0, 80, 40), nullptr);
    window->setContentView(view);
    view->release();
    window->makeKeyAndOrderFront(nullptr);
    waitUntilShown(window->widget());
    EXPECT_EQ(rasterizerThreads(), 0);
    window->release();
}

// Runs the demo with the script (and the arguments given); its status and what it printed.
int runDemo(const std::string& script, const std::string& arguments, std::string& output)
{
    const char* path = "appkit-demo.script";
    std::ofstream(path) << script;
    // Bounded, so that a step nothing answers fails the test rather than holding it.
    std::string command = std::string("HL40_SCRIPT=") + path + " timeout " + std::to_string(60 * HL40_TIMEOUT_SCALE) + " '" + HL40_SCRIPT_DEMO + "' " + arguments +
                          " 2>&1";
    FILE* child = popen(command.c_str(), "r");
    if (!child)
        return -1;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, child))
        output += buffer;
    int status = pclose(child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RealWindow, ScriptedRunPressesTheButtonAndQuits)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    std::string output;
    EXPECT_EQ(runDemo("wait window \"Script Demo\"\npress \"Press Me\"\npress \"Press Me\"\nquit\n", "", output), 0)
        << output;
    EXPECT_NE(output.find("pressed\npressed\nterminating\n"), std::string::npos) << output;
}

// An alert shown while the program launches is the script's to answer, and within its timeout.
TEST(RealWindow, ScriptAnswersAnAlertShownWhileLaunching)
{
    std::string output;
    EXPECT_EQ(runDemo("alert \"OK\"\nwait window \"Script Demo\"\npress \"Press Me\"\nquit\n", "missing.mov",
                      output), 0) << output;
    EXPECT_NE(output.find("alert answered OK\npressed\nterminating\n"), std::string::npos) << output;

    output.clear();
    EXPECT_EQ(runDemo("timeout 1\nalert \"Never There\"\n", "missing.mov", output), 1) << output;
    EXPECT_NE(output.find("script: line 2: alert: gave up waiting \"Never There\""), std::string::npos) << output;
}

}  // namespace
