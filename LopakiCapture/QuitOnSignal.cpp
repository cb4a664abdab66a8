#include "QuitOnSignal.h"

#include <Foundation/Foundation.h>

#include <csignal>

namespace {

const int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr double kCheckSeconds = 0.1;

// A signal handler may only note the signal; the main run loop acts on it.
volatile sig_atomic_t s_quitAsked = 0;

void noteSignal(int)
{
    s_quitAsked = 1;
}

}  // namespace

QuitOnSignal::QuitOnSignal(std::function<void()> quit) : m_quit(std::move(quit))
{
    s_quitAsked = 0;
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // the second signal ends the program
    for (int signal : kSignals)
        sigaction(signal, &action, nullptr);
    // The main run loop checks in every mode: a quit asked under an open panel or a sheet is not held back.
    m_timer = NSTimer::timerWithTimeInterval(kCheckSeconds, true, [this](NSTimer*) {
        if (!s_quitAsked)
            return;
        s_quitAsked = 0;
        m_quit();
    });
    NSRunLoop* loop = NSRunLoop::currentRunLoop();
    for (NSString* mode : {NSDefaultRunLoopMode, NSModalPanelRunLoopMode, NSEventTrackingRunLoopMode})
        loop->addTimer(m_timer, mode);
}

QuitOnSignal::~QuitOnSignal()
{
    m_timer->invalidate();
    for (int signal : kSignals)
        std::signal(signal, SIG_DFL);
}
