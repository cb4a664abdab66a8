// Workspace launches: an application bundle's program started by path, with no arguments, not waited for.
#include "AppKitTestSupport.h"

#include <AppKit/NSWorkspace.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(Workspace, LaunchesTheBundlesProgramWithoutArguments)
{
    std::string fifo = testing::TempDir() + "appkit-launch.fifo";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    setenv("HL40_TEST_LAUNCH_FIFO", fifo.c_str(), 1);
    ASSERT_TRUE(NSWorkspace::sharedWorkspace()->launchApplication(NSSTR(LAUNCHED_APP_BUNDLE)));
    FILE* in = fopen(fifo.c_str(), "r");  // blocks until the launched program opens its end
    ASSERT_TRUE(in);
    char line[128] = {};
    ASSERT_TRUE(fgets(line, sizeof line, in));
    fclose(in);
    unlink(fifo.c_str());
    EXPECT_STREQ(line, "launched with 0 argument(s)\n");
}

TEST(Workspace, RefusesAPathThatIsNoApplicationBundle)
{
    testing::internal::CaptureStderr();
    EXPECT_FALSE(NSWorkspace::sharedWorkspace()->launchApplication(NSSTR("/nonexistent/Nothing.app")));
    EXPECT_FALSE(NSWorkspace::sharedWorkspace()->launchApplication(nullptr));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is no application bundle"), std::string::npos);
}

}  // namespace
