// Two processes on the kernel host daemon's machine: one holds the board's video for playback, and the digitizer
// in the other opens but cannot take an input, after its retries.
#include "DaemonFixture.h"

#include <QuickTime/QuickTime.h>

#include <IOKit/IOKitLib.h>

#include <cstdlib>
#include <unistd.h>

namespace {

constexpr uint32_t kSetBufferVideoMode = 2;
constexpr int kPlayerAttempts = 100;
constexpr useconds_t kPlayerPauseMicroseconds = 100000;

class DigitizerDaemonTest : public KernelHostTest::DaemonTest {};

TEST_F(DigitizerDaemonTest, AnInputIsRefusedWhileAnotherProcessHoldsTheVideo)
{
    startDaemon("standard");
    // The player takes the video once the box has come up in the daemon, which a slow computer may delay.
    Program player = startProgram([] {
        unsigned int connect = 0;
        if (KernelHostTest::openFirst("com_velnor_kdt_VideoOutputDriver", &connect) != kIOReturnSuccess)
            return 1;
        const uint64_t mode[] = {0, 0};
        for (int attempt = 0; attempt < kPlayerAttempts; ++attempt) {
            if (IOConnectCallScalarMethod(connect, kSetBufferVideoMode, mode, 2, nullptr, nullptr) == kIOReturnSuccess) {
                ready();
                pause();
                return 0;
            }
            usleep(kPlayerPauseMicroseconds);
        }
        return 2;
    });
    ASSERT_TRUE(waitReady(player));
    EXPECT_EQ(0, run([] {
        setenv("HL40_BUNDLE_PATH_QUICKTIME", HL40_DIGITIZER_BUNDLES, 1);
        ComponentDescription looking{'vdig', 'XHD2', 'VLNV', 0, 0};
        ComponentInstance digitizer = nullptr;
        if (EnterMovies() != noErr || OpenAComponent(FindNextComponent(nullptr, &looking), &digitizer) != noErr)
            return 10;
        const ComponentResult result = VDSetInput(digitizer, 2);
        CloseComponent(digitizer);
        return result == internalComponentErr ? 0 : 20;
    }));
}

}  // namespace
