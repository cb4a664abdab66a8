// Programs of their own, sharing one box through the kernel host daemon: a program whose output is begun holds the
// box's video, another program's Begin is refused until the first one is gone.
#include "DaemonFixture.h"

#include <QuickTime/QuickTime.h>

#include <cstdlib>
#include <unistd.h>

namespace {

enum BeginStatus { kBegun = 0, kNoHardware = 1, kOtherError = 2, kNotOpened = 3 };

class VideoOutputDaemonTest : public KernelHostTest::DaemonTest {
protected:
    void SetUp() override
    {
        DaemonTest::SetUp();
        setenv("HL40_BUNDLE_PATH_QUICKTIME", HL40_QUICKTIME_COMPONENTS, 1);
    }

    // A program that begins the box's first display mode; when `hold`, it says so and keeps it until it dies.
    Program beginProgram(bool hold)
    {
        return startProgram([hold] {
            ComponentDescription looking{QTVideoOutputComponentType, 0, 'VLNV', 0, 0};
            ComponentInstance output = nullptr;
            if (OpenAComponent(FindNextComponent(nullptr, &looking), &output) != noErr)
                return int(kNotOpened);
            QTVideoOutputSetDisplayMode(output, 1);
            const ComponentResult result = QTVideoOutputBegin(output);
            if (result == noErr && hold) {
                ready();
                pause();
            }
            CloseComponent(output);
            return int(result == noErr ? kBegun : result == -200 ? kNoHardware : kOtherError);
        });
    }
};

TEST_F(VideoOutputDaemonTest, AnotherProgramHoldingTheBoxRefusesBegin)
{
    startDaemon();
    Program holder = beginProgram(true);
    ASSERT_TRUE(waitReady(holder));
    Program refused = beginProgram(false);
    EXPECT_EQ(waitExit(refused), kNoHardware);

    kill(holder.pid, SIGKILL);
    waitExit(holder);
    Program after = beginProgram(false);
    EXPECT_EQ(waitExit(after), kBegun);
}

}  // namespace
