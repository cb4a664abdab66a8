// The updater's application delegate: a small progress window, the single-instance lock and the worker thread
// that runs the whole update.
#pragma once

#include "CKvExclusiveMutex.h"

#include <AppKit/AppKit.h>

#include <atomic>
#include <memory>
#include <thread>

class CProgressWindow : public NSApplicationDelegate {
public:
    // Exit statuses of the process.
    static constexpr int kExitSuccess = 0;
    static constexpr int kExitFailure = 1;
    static constexpr int kExitHelp = 248;  // -8 as an 8-bit status

    // Makes the lock; the worker starts when the application finished launching and waits for the main run loop.
    CProgressWindow();
    ~CProgressWindow() override;

    void applicationDidFinishLaunching(NSApplication* application) override;
    void applicationWillTerminate(NSApplication* application) override;

    // The three properties the window shows; set on the main thread.
    void setProductLabel(const std::string& text);
    void setProgressLabel(const std::string& text);
    void setProgressBar(double percent);

    void OnStart() {}
    void shutDown();
    int exitStatus() const { return m_exitStatus; }

private:
    void ThreadEntryPoint();
    void makeWindow();

    std::string m_strProductLabel;
    std::string m_strProgressLabel;
    double m_numProgressBar = 0;
    std::thread m_ThreadPointer;
    NSWindow* m_mainWindow = nullptr;
    NSTextField* m_productField = nullptr;
    NSTextField* m_progressField = nullptr;
    NSProgressIndicator* m_bar = nullptr;
    std::unique_ptr<CKvExclusiveMutex> m_mutexPointer;
    // Written by the worker, read by main once the application ended.
    std::atomic<int> m_exitStatus = kExitFailure;
};
