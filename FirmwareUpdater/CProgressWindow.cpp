#include "CProgressWindow.h"

#include "CCallbackUIForCocoa.h"
#include "COverallManager.h"

#include <CoreServices/CoreServices.h>

#include <algorithm>
#include <cstdio>

namespace {

const char* const kSemaphoreName = "VlnUpdtr";
constexpr CGFloat kWindowWidth = 440, kMargin = 20;

int exitStatusOf(UpdateOutcome outcome)
{
    return outcome == UpdateOutcome::Failed ? CProgressWindow::kExitFailure : CProgressWindow::kExitSuccess;
}

}  // namespace

CProgressWindow::CProgressWindow()
    : m_mutexPointer(std::make_unique<CKvExclusiveMutex>(CKvExclusiveMutex::MachineName(kSemaphoreName)))
{
}

CProgressWindow::~CProgressWindow()
{
    if (m_ThreadPointer.joinable())
        m_ThreadPointer.join();
    if (m_mainWindow)
        m_mainWindow->release();
}

void CProgressWindow::makeWindow()
{
    m_mainWindow = new NSWindow(NSMakeRect(0, 0, kWindowWidth, 135), NSTitledWindowMask | NSClosableWindowMask);
    m_mainWindow->setTitle(NSSTR("Velnor Firmware Updater"));
    m_mainWindow->setDelegate(this);
    for (NSTextField** field : {&m_quitField, &m_productField, &m_progressField}) {
        *field = NSTextField::wrappingLabelWithString(NSSTR(""));
        m_mainWindow->contentView()->addSubview(*field);
    }
    m_bar = new NSProgressIndicator(NSMakeRect(kMargin, 15, kWindowWidth - 2 * kMargin, 20));
    m_bar->setIndeterminate(false);
    m_bar->setMinValue(0);
    m_bar->setMaxValue(100);
    m_mainWindow->contentView()->addSubview(m_bar);
    m_bar->release();
    layOut();
}

// The lines wrap at the window's width and the window takes their height, so that no text is cut whatever its
// length: from the bottom, the bar, the status, the product, and the note of a quit put off when there is one.
void CProgressWindow::layOut()
{
    constexpr CGFloat kLineHeight = 20, kGap = 6;
    const CGFloat width = kWindowWidth - 2 * kMargin;
    CGFloat y = NSMaxY(m_bar->frame()) + kGap + 4;
    for (NSTextField* field : {m_progressField, m_productField, m_quitField}) {
        const bool empty = field->stringValue()->utf8().empty();
        if (field == m_quitField && empty)
            break;
        const CGFloat needed = empty ? kLineHeight : field->sizeThatFits(NSMakeSize(width, 0)).height;
        const CGFloat height = std::max(kLineHeight, needed);
        field->setFrame(NSMakeRect(kMargin, y, width, height));
        y += height + kGap;
    }
    m_mainWindow->setContentSize(NSMakeSize(kWindowWidth, y + kMargin - kGap));
}

void CProgressWindow::applicationDidFinishLaunching(NSApplication* application)
{
    makeWindow();
    m_mainWindow->center();
    m_mainWindow->setLevel(NSPopUpMenuWindowLevel);
    m_mainWindow->makeKeyAndOrderFront(nullptr);
    application->activateIgnoringOtherApps(true);
    // Started once the application and its toolkit exist, so that nothing of them is first made on the worker.
    m_working = true;
    m_ThreadPointer = std::thread([this] { ThreadEntryPoint(); });
}

NSApplicationTerminateReply CProgressWindow::applicationShouldTerminate(NSApplication*)
{
    // Ending the main loop now would leave the worker waiting for it and the flash half-written: the worker's end
    // terminates the application again.
    if (!m_working)
        return NSTerminateNow;
    if (!m_quitAsked.exchange(true)) {
        const char* why = "The firmware is being updated: the updater quits when the update is done.";
        std::fprintf(stderr, "hl40-firmware-updater: %s\n", why);
        if (m_quitField) {
            m_quitField->setStringValue(NSString::string(why));
            layOut();
        }
    }
    return NSTerminateCancel;
}

void CProgressWindow::applicationWillTerminate(NSApplication*)
{
    m_mutexPointer.reset();
}

bool CProgressWindow::windowShouldClose(NSWindow*)
{
    NSApplication::sharedApplication()->terminate(nullptr);
    return false;  // the window goes with the application, or stays to show the update that holds it
}

void CProgressWindow::setProductLabel(const std::string& text)
{
    m_strProductLabel = text;
    if (m_productField) {
        m_productField->setStringValue(NSString::string(text));
        layOut();
    }
}

void CProgressWindow::setProgressLabel(const std::string& text)
{
    m_strProgressLabel = text;
    if (m_progressField) {
        m_progressField->setStringValue(NSString::string(text));
        layOut();
    }
}

void CProgressWindow::setProgressBar(double percent)
{
    m_numProgressBar = percent;
    if (m_bar)
        m_bar->setDoubleValue(percent);
}

void CProgressWindow::ThreadEntryPoint()
{
    NSApplication* application = NSApplication::sharedApplication();
    // Proceed only once the main run loop runs.
    application->performSelectorOnMainThread([this] { OnStart(); }, true);
    CCallbackUIForCocoa callback(*this, NSApplication::arguments());
    UpdateRunResult result = RunFirmwareUpdate(callback, *m_mutexPointer);
    m_exitStatus = exitStatusOf(result.outcome);
    if (result.shutDown)
        shutDown();
    application->performSelectorOnMainThread(
        [this, application] {
            m_working = false;
            application->terminate(nullptr);
        },
        false);
}

void CProgressWindow::shutDown()
{
    ProcessSerialNumber system = {0, kSystemProcess};
    AEAddressDesc address;
    AppleEvent event;
    if (AECreateDesc(typeProcessSerialNumber, &system, sizeof system, &address) != noErr)
        return;
    if (AECreateAppleEvent(kCoreEventClass, kAEShutDown, &address, kAutoGenerateReturnID, kAnyTransactionID, &event) ==
        noErr) {
        AppleEvent reply;
        AESend(&event, &reply, kAENoReply | kAENeverInteract, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr);
        AEDisposeDesc(&event);
    }
    AEDisposeDesc(&address);
}
