// Frames and audio blocks from the test's memory played through the user client on the emulated box.
#include "PlaybackFixture.h"

namespace PlaybackTest {
namespace {

TEST_F(PlaybackTest, SmokeFramePlays)
{
    IOUserClient* connection = openDriver();
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(setMode(connection, modeIndex(kVideoStandard1080i5994)).result, kIOReturnSuccess);
    HostFrame frame(0, 1920, 1080, 0, 3840);
    auto added = addFrame(connection, frame);
    EXPECT_EQ(added.result, kIOReturnSuccess);
    EXPECT_EQ(call(connection, kVideoOutputPlayAtSDK, {0, 1, 0}).result, kIOReturnSuccess);
    runVsyncs(10);
    auto commands = nub->mainReadDMA()->commands();
    ASSERT_FALSE(commands.empty());
    printf("clock %u commands %zu first addr %x\n", hardwareClock(), commands.size(), commands[0].address);
}

}  // namespace
}  // namespace PlaybackTest
