// The updater's own window and worker on an X server, a safe-mode box updated on the virtual clock: a quit asked
// while the flash is written (the Quit key typed by a person, or SIGTERM) is put off with a note on the window, read
// whole there; the update completes and verifies, and then the program ends without asking to shut down. Escape
// answers the shut-down question "later", and behind the alert of a box already up to date the window names the box.
// One run per process, as the application runs once: each test is its own run.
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

// The text field of the updater's window that shows `text`; null when none does.
NSTextField* fieldShowing(const std::string& text)
{
    NSArray* windows = NSApp->windows();
    for (NSUInteger i = 0; i < windows->count(); ++i) {
        NSArray* views = static_cast<NSWindow*>(windows->objectAtIndex(i))->contentView()->subviews();
        for (NSUInteger j = 0; j < views->count(); ++j) {
            auto* field = dynamic_cast<NSTextField*>(static_cast<NSView*>(views->objectAtIndex(j)));
            if (field && field->stringValue()->utf8().find(text) != std::string::npos)
                return field;
        }
    }
    return nullptr;
}

bool windowShows(const std::string& text)
{
    return fieldShowing(text);
}

// Whether the field's whole text, laid out at the field's width, lies in the field, and the field in its window.
bool fitsItsWindow(NSTextField* field)
{
    const NSRect frame = field->frame(), content = field->window()->contentView()->bounds();
    const NSSize needed = field->sizeThatFits(frame.size);
    return needed.width <= frame.size.width && needed.height <= frame.size.height
           && NSEqualRects(NSIntersectionRect(content, frame), frame);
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

    // Runs the updater until it ends; `quit` is done once the window shows the write step. The note that says the
    // quit waits is read whole on the window: longer than the window is wide, it wraps.
    void runQuittingMidWrite(const std::function<void()>& quit)
    {
        runUpdater([&] {
            Person::whenReady([] { return windowShows("step 2 of 4"); }, [&] {
                quit();
                Person::whenReady([] { return windowShows("the updater quits when the update is done"); }, [&] {
                    m_noteSeen = true;
                    NSTextField* note = fieldShowing("The firmware is being updated");
                    m_noteFits = note && fitsItsWindow(note);
                    m_noteLonger = note && note->sizeThatFits(NSMakeSize(1e6, 0)).width > NSWidth(note->frame());
                });
            });
        });
    }

    // Runs the updater until it ends, with what `schedule` sets up to be done meanwhile.
    void runUpdater(const std::function<void()>& schedule)
    {
        const char* arguments[] = {"hl40-firmware-updater"};
        NSApplication::setArguments(1, arguments);
        CProgressWindow controller;
        NSApplication* application = NSApplication::sharedApplication();
        application->setDelegate(&controller);
        schedule();
        testing::internal::CaptureStderr();
        withTimeRunning([&] { application->run(); });
        m_errors = testing::internal::GetCapturedStderr();
        m_exitStatus = controller.exitStatus();
        application->setDelegate(nullptr);
    }

    void expectUpdatedAndEnded()
    {
        EXPECT_TRUE(m_noteSeen) << "the quit was asked while the update ran, and put off";
        EXPECT_TRUE(m_noteFits) << "the note is cut";
        EXPECT_TRUE(m_noteLonger) << "the note is on one line: nothing tells whether a long line wraps";
        EXPECT_EQ(m_exitStatus, CProgressWindow::kExitSuccess) << m_errors;
        EXPECT_EQ(Emulator::firmwareInFlash(box().flashContents()), std::optional(Emulator::kSupportedFirmware));
        EXPECT_EQ(box().flashStatus() & kEveryBlockProtected, kEveryBlockProtected);
        EXPECT_NE(m_errors.find("the new firmware runs once the box is power-cycled"), std::string::npos) << m_errors;
    }

    const std::string m_lock = usePrivateLockName();
    bool m_noteSeen = false;
    bool m_noteFits = false;
    bool m_noteLonger = false;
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

// Escape at the shut-down question is "Shut down later": the update done, the box keeps running the design it
// started with until it is power-cycled.
TEST_F(UpdaterQuitTest, EscapeAtTheShutDownQuestionShutsDownLater)
{
    const std::optional<Emulator::FirmwareVersion> before = box().runningFirmware();
    bool asked = false;
    runUpdater([&] {
        Person::whenReady(Person::dialogIsOpen, [&] {
            asked = windowShows("HL40");
            Person::moveAway();
            Person::press("Escape");
        });
    });
    EXPECT_TRUE(asked) << "the window behind the question does not name the box";
    EXPECT_EQ(m_exitStatus, CProgressWindow::kExitSuccess) << m_errors;
    EXPECT_EQ(Emulator::firmwareInFlash(box().flashContents()), std::optional(Emulator::kSupportedFirmware));
    EXPECT_EQ(box().runningFirmware(), before) << "Escape shut down now";
}

// A box already up to date: behind the alert that says so, the window names the box and says it too.
class UpToDateWindowTest : public UpdaterQuitTest {
protected:
    std::string boxes() const override { return "standard"; }
};

TEST_F(UpToDateWindowTest, BehindTheUpToDateAlertTheWindowNamesTheBoxAndSaysSo)
{
    bool named = false, said = false;
    runUpdater([&] {
        Person::whenReady(Person::dialogIsOpen, [&] {
            named = windowShows("HL40");
            said = windowShows("already up-to-date");
            Person::moveAway();
            Person::press("Return");
        });
    });
    EXPECT_TRUE(named) << "the window is blank behind the alert";
    EXPECT_TRUE(said);
    EXPECT_EQ(m_exitStatus, CProgressWindow::kExitSuccess) << m_errors;
}

}  // namespace
