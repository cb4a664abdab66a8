// The updater's application delegate: a small progress window, the single-instance lock and the worker thread
// that runs the whole update. A quit asked while the worker runs (the Quit key, the close box, SIGTERM) waits for
// the update to end, so that no box is left half-written; the window says so.
#pragma once

#include "CKvExclusiveMutex.h"

#include <AppKit/AppKit.h>

#include <atomic>
#include <memory>
#include <thread>

class CProgressWindow : public NSApplicationDelegate, public NSWindowDelegate {
public:
    // Exit statuses of the process.
    static constexpr int kExitSuccess = 0;
    static constexpr int kExitFailure = 1;

    // Makes the lock; the worker starts when the application finished launching and waits for the main run loop.
    CProgressWindow();
    ~CProgressWindow() override;

    void applicationDidFinishLaunching(NSApplication* application) override;
    NSApplicationTerminateReply applicationShouldTerminate(NSApplication* sender) override;
    void applicationWillTerminate(NSApplication* application) override;
    // The close box is a quit.
    bool windowShouldClose(NSWindow* sender) override;

    // The three properties the window shows; set on the main thread.
    void setProductLabel(const std::string& text);
    void setProgressLabel(const std::string& text);
    void setProgressBar(double percent);

    void OnStart() {}
    void shutDown();
    int exitStatus() const { return m_exitStatus; }
    // Whether a quit was asked while the update ran; read by the worker.
    bool quitAsked() const { return m_quitAsked; }

private:
    void ThreadEntryPoint();
    void makeWindow();
    void layOut();

    std::string m_strProductLabel;
    std::string m_strProgressLabel;
    double m_numProgressBar = 0;
    std::thread m_ThreadPointer;
    NSWindow* m_mainWindow = nullptr;
    NSTextField* m_productField = nullptr;
    NSTextField* m_progressField = nullptr;
    NSTextField* m_quitField = nullptr;
    NSProgressIndicator* m_bar = nullptr;
    std::unique_ptr<CKvExclusiveMutex> m_mutexPointer;
    // Written by the worker, read by main once the application ended.
    std::atomic<int> m_exitStatus = kExitFailure;
    // Set on the main thread: while the worker runs, and once a quit was asked meanwhile.
    std::atomic<bool> m_working = false;
    std::atomic<bool> m_quitAsked = false;
};
