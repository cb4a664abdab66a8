#include "CProgressWindow.h"

#include "CCallbackUIForCocoa.h"
#include "COverallManager.h"

#include <CoreServices/CoreServices.h>

#include <cstdio>

namespace {

const char* const kSemaphoreName = "VlnUpdtr";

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
    m_mainWindow = new NSWindow(NSMakeRect(0, 0, 440, 135), NSTitledWindowMask | NSClosableWindowMask);
    m_mainWindow->setTitle(NSSTR("Velnor Firmware Updater"));
    m_mainWindow->setDelegate(this);
    m_quitField = NSTextField::labelWithString(NSSTR(""));
    m_quitField->setFrame(NSMakeRect(20, 100, 400, 20));
    m_productField = NSTextField::labelWithString(NSSTR(""));
    m_productField->setFrame(NSMakeRect(20, 70, 400, 20));
    m_progressField = NSTextField::labelWithString(NSSTR(""));
    m_progressField->setFrame(NSMakeRect(20, 45, 400, 20));
    m_bar = new NSProgressIndicator(NSMakeRect(20, 15, 400, 20));
    m_bar->setIndeterminate(false);
    m_bar->setMinValue(0);
    m_bar->setMaxValue(100);
    m_mainWindow->contentView()->addSubview(m_quitField);
    m_mainWindow->contentView()->addSubview(m_productField);
    m_mainWindow->contentView()->addSubview(m_progressField);
    m_mainWindow->contentView()->addSubview(m_bar);
    m_bar->release();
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
        if (m_quitField)
            m_quitField->setStringValue(NSString::string(why));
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
    if (m_productField)
        m_productField->setStringValue(NSString::string(text));
}

void CProgressWindow::setProgressLabel(const std::string& text)
{
    m_strProgressLabel = text;
    if (m_progressField)
        m_progressField->setStringValue(NSString::string(text));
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
