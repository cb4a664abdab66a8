// The updater's shut-down request: the emulated boxes come back running what their flash holds, and the user's
// agent starts again, as after a restart and a new log-in; the computer stays up.
#include "LauncherTestSupport.h"

#include <CoreServices/CoreServices.h>
#include <Hl40Testing/MachineTest.h>

namespace {

class ShutDownRequest : public Hl40Testing::MachineTest {
protected:
    // Its flash holds a later build than it runs, as after a firmware update.
    std::string boxes() const override { return "newer"; }

    // An event as the updater sends it, to a process.
    OSErr send(AEEventID event, UInt32 process)
    {
        ProcessSerialNumber target = {0, process};
        AEAddressDesc address;
        EXPECT_EQ(AECreateDesc(typeProcessSerialNumber, &target, sizeof target, &address), noErr);
        AppleEvent appleEvent;
        EXPECT_EQ(AECreateAppleEvent(kCoreEventClass, event, &address, kAutoGenerateReturnID, kAnyTransactionID,
                                     &appleEvent),
                  noErr);
        AppleEvent reply;
        OSErr result = AESend(&appleEvent, &reply, kAENoReply | kAENeverInteract, kAENormalPriority,
                              kAEDefaultTimeout, nullptr, nullptr);
        EXPECT_EQ(reply.descriptorType, DescType(typeNull));
        AEDisposeDesc(&appleEvent);
        AEDisposeDesc(&address);
        return result;
    }
};

TEST_F(ShutDownRequest, PowerCyclesTheBoxesAndRestartsTheAgent)
{
    LauncherTest::Launcher launcher("coreservices_tests");
    ASSERT_TRUE(launcher.start("0", "wait"));
    ASSERT_TRUE(launcher.recordBecomes("start 0 wait\n"));

    EXPECT_EQ(send(kAEShutDown, kCurrentProcess), procNotFound);
    EXPECT_EQ(send(0x72657374 /* 'rest' */, kSystemProcess), errAEEventNotHandled);
    EXPECT_EQ(box(0).runningFirmware(), Emulator::kSupportedFirmware);

    EXPECT_EQ(send(kAEShutDown, kSystemProcess), noErr);
    EXPECT_EQ(box(0).runningFirmware(), Emulator::kNewerFirmware);
    EXPECT_TRUE(launcher.recordBecomes("start 0 wait\nstop\nstart 0 wait\n")) << LauncherTest::readFile(launcher.record);
}

TEST_F(ShutDownRequest, AnAgentThatCannotBeRestartedIsReported)
{
    LauncherTest::Launcher noLauncher("coreservices_tests");  // and no systemd user manager in a test
    EXPECT_EQ(send(kAEShutDown, kSystemProcess), errAEEventFailed);
    EXPECT_EQ(box(0).runningFirmware(), Emulator::kNewerFirmware) << "the boxes were power-cycled first";
}

}  // namespace
