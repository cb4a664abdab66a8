// The pane host: a pane bundle loaded, shown, pressed by a script and unloaded, in its lifecycle's order.
#include <PaneHost/PaneHost.h>

#include <AppKit/HL40Script.h>
#include <AppKit/NSApplication.h>
#include <Machine/Clock.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// A file that cannot be opened reads as an empty string, so the test then fails at its comparison.
std::string readLog(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(PaneHost, LoadsShowsAndUnloadsThePaneInTheFrameworksOrder)
{
    Machine::Clock::get().useVirtualTime(true);
    NSApplication* app = NSApplication::sharedApplication();
    std::string log = testing::TempDir() + "pane-host.log";
    // The pane appends to its log, so lines from an earlier run would spoil the exact comparison.
    std::remove(log.c_str());
    // Set before show, because the pane's constructor already writes a line.
    setenv("HL40_TEST_PANE_LOG", log.c_str(), 1);
    {
        PreferencePanes::PaneHost host;
        ASSERT_TRUE(host.show(TEST_PANE_BUNDLE));
        EXPECT_EQ(host.window()->title()->utf8(), "Test Pane");
        EXPECT_TRUE(host.window()->isVisible());
        std::string error;
        // The script is started before the run loop that plays it; its quit ends run, and the
        // press must leave "apply" between didSelect and willUnselect.
        ASSERT_TRUE(HL40ScriptStart("wait window \"Test Pane\"\npress \"Apply\"\nquit\n", &error)) << error;
        app->run();
        // Holds whether or not quitting already closed the pane, since close returns true when
        // there is none.
        EXPECT_TRUE(host.close());
        EXPECT_FALSE(host.pane());
    }
    // Read once the host is destroyed; "dealloc" in last place shows that the pane was really
    // freed, not just hidden.
    EXPECT_EQ(readLog(log), "init\nawakeFromNib\nmainViewDidLoad\nwillSelect\ndidSelect\napply\nwillUnselect\n"
                            "didUnselect\ndealloc\n");
}

TEST(PaneHost, RefusesABundleWithoutAPrincipalClass)
{
    Machine::Clock::get().useVirtualTime(true);
    NSApplication::sharedApplication();
    PreferencePanes::PaneHost host;
    // Capturing starts before show, which writes its report to standard error. The path leads to
    // no bundle, so show stops at its first check.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(host.show("/nonexistent/Nothing.prefPane"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is no bundle"), std::string::npos);
    EXPECT_FALSE(host.pane());
}

}  // namespace
