#include "CProgressWindow.h"

#include "CCallbackUIForCocoa.h"
#include "COverallManager.h"

#include <CoreServices/CoreServices.h>

#include <cstdio>

namespace {

const char* const kSemaphoreName = "/VlnUpdtr";

int exitStatusOf(UpdateOutcome outcome)
{
    return outcome == UpdateOutcome::Failed ? CProgressWindow::kExitFailure : CProgressWindow::kExitSuccess;
}

}  // namespace

CProgressWindow::CProgressWindow()
    : m_mutexPointer(std::make_unique<CKvExclusiveMutex>(kSemaphoreName))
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
    m_mainWindow = new NSWindow(NSMakeRect(0, 0, 440, 110), NSTitledWindowMask);
    m_mainWindow->setTitle(NSSTR("Velnor Firmware Updater"));
    m_productField = NSTextField::labelWithString(NSSTR(""));
    m_productField->setFrame(NSMakeRect(20, 70, 400, 20));
    m_progressField = NSTextField::labelWithString(NSSTR(""));
    m_progressField->setFrame(NSMakeRect(20, 45, 400, 20));
    m_bar = new NSProgressIndicator(NSMakeRect(20, 15, 400, 20));
    m_bar->setIndeterminate(false);
    m_bar->setMinValue(0);
    m_bar->setMaxValue(100);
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
    m_ThreadPointer = std::thread([this] { ThreadEntryPoint(); });
}

void CProgressWindow::applicationWillTerminate(NSApplication*)
{
    m_mutexPointer.reset();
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
    if (!callback.commandLineAccepted()) {
        m_exitStatus = kExitHelp;
    } else {
        UpdateRunResult result = RunFirmwareUpdate(callback, *m_mutexPointer);
        m_exitStatus = exitStatusOf(result.outcome);
        if (result.shutDown)
            shutDown();
    }
    application->performSelectorOnMainThread([application] { application->terminate(nullptr); }, false);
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
