// The updater's own window and worker on an X server, a safe-mode box updated on the virtual clock: a quit asked
// while the flash is written (the Quit key typed by a person, or SIGTERM) is put off with a note on the window; the
// update completes and verifies, and then the program ends without asking to shut down. One quit per process, as
// the application runs once: each test is its own run.
#include "CKvExclusiveMutex.h"
#include "PrivateLockName.h"
#include "CProgressWindow.h"
#include "FastFlash.h"
#include "Person.h"

#include <Emulator/FirmwareImage.h>
#include <Hl40Testing/ProgramTest.h>

#include <gtest/gtest.h>

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

constexpr uint8_t kEveryBlockProtected = 0x1C;

// Whether a text field of the updater's window shows `text`.
bool windowShows(const std::string& text)
{
    NSArray* windows = NSApp->windows();
    for (NSUInteger i = 0; i < windows->count(); ++i) {
        NSArray* views = static_cast<NSWindow*>(windows->objectAtIndex(i))->contentView()->subviews();
        for (NSUInteger j = 0; j < views->count(); ++j) {
            auto* field = dynamic_cast<NSTextField*>(static_cast<NSView*>(views->objectAtIndex(j)));
            if (field && field->stringValue()->utf8().find(text) != std::string::npos)
                return true;
        }
    }
    return false;
}

class UpdaterQuitTest : public Hl40Testing::ProgramTest {
protected:
    std::string boxes() const override { return "safe"; }

    void SetUp() override
    {
        ProgramTest::SetUp();
        if (!Person::available())
            GTEST_SKIP() << "no X display with XTest";
        sem_unlink(m_lock.c_str());
        speedUpFlash(machine());
    }
    void TearDown() override
    {
        sem_unlink(m_lock.c_str());
        ProgramTest::TearDown();
    }

    // Runs the updater until it ends; `quit` is done once the window shows the write step.
    void runQuittingMidWrite(const std::function<void()>& quit)
    {
        const char* arguments[] = {"hl40-firmware-updater"};
        NSApplication::setArguments(1, arguments);
        CProgressWindow controller;
        NSApplication* application = NSApplication::sharedApplication();
        application->setDelegate(&controller);
        Person::whenReady([] { return windowShows("step 2 of 4"); }, [&] {
            quit();
            Person::whenReady([] { return windowShows("the updater quits when the update is done"); },
                              [&] { m_noteSeen = true; });
        });
        testing::internal::CaptureStderr();
        withTimeRunning([&] { application->run(); });
        m_errors = testing::internal::GetCapturedStderr();
        m_exitStatus = controller.exitStatus();
        application->setDelegate(nullptr);
    }

    void expectUpdatedAndEnded()
    {
        EXPECT_TRUE(m_noteSeen) << "the quit was asked while the update ran, and put off";
        EXPECT_EQ(m_exitStatus, CProgressWindow::kExitSuccess) << m_errors;
        EXPECT_EQ(Emulator::firmwareInFlash(box().flashContents()), std::optional(Emulator::kSupportedFirmware));
        EXPECT_EQ(box().flashStatus() & kEveryBlockProtected, kEveryBlockProtected);
        EXPECT_NE(m_errors.find("the new firmware runs once the box is power-cycled"), std::string::npos) << m_errors;
    }

    const std::string m_lock = usePrivateLockName();
    bool m_noteSeen = false;
    int m_exitStatus = -1;
    std::string m_errors;
};

TEST_F(UpdaterQuitTest, TheQuitKeyWaitsForTheUpdate)
{
    runQuittingMidWrite([] {
        Person::moveAway();
        Person::press("q", true);
    });
    expectUpdatedAndEnded();
}

TEST_F(UpdaterQuitTest, SigtermWaitsForTheUpdate)
{
    runQuittingMidWrite([] { kill(getpid(), SIGTERM); });
    expectUpdatedAndEnded();
}

}  // namespace
