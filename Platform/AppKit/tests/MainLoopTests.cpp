// Qt's loop with the main run loop inside, on the virtual clock: timers, perform-on-main, modal runs.
#include "AppKitTestSupport.h"

#include <AppKit/NSWindow.h>
#include <Foundation/NSAutoreleasePool.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

using AppKitTest::afterOnMainLoop;
using AppKitTest::secondsNow;

namespace {

TEST(MainLoop, QtAndRunLoopTimersFireAtTheirMachineTimes)
{
    NSApplication* app = AppKitTest::application();
    double start = secondsNow();
    std::vector<std::pair<std::string, double>> fired;
    QTimer::singleShot(1500, [&] { fired.emplace_back("qt", secondsNow() - start); });
    afterOnMainLoop(2.5, [&] { fired.emplace_back("cf", secondsNow() - start); });
    afterOnMainLoop(3600, [&] { app->terminate(nullptr); });
    app->run();
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].first, "qt");
    EXPECT_NEAR(fired[0].second, 1.5, 1e-6);
    EXPECT_EQ(fired[1].first, "cf");
    EXPECT_NEAR(fired[1].second, 2.5, 1e-6);
    // An hour of machine time passed while the program waited.
    EXPECT_NEAR(secondsNow() - start, 3600, 1e-6);
}

// Another thread's work reaches the main thread through a source of the main run loop, which wakes Qt's loop.
TEST(MainLoop, SourceSignalledFromAnotherThreadRunsOnTheMainThread)
{
    NSApplication* app = AppKitTest::application();
    struct Shared {
        std::thread::id performedOn;
        int performed = 0;
    } shared;
    CFRunLoopSourceContext context{};
    context.info = &shared;
    context.perform = [](void* info) {
        auto* s = static_cast<Shared*>(info);
        s->performedOn = std::this_thread::get_id();
        ++s->performed;
        NSApp->terminate(nullptr);
    };
    CFRunLoopSourceRef source = CFRunLoopSourceCreate(nullptr, 0, &context);
    CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopCommonModes);
    std::thread worker;
    afterOnMainLoop(0.1, [&] {
        worker = std::thread([&] {
            CFRunLoopSourceSignal(source);
            CFRunLoopWakeUp(CFRunLoopGetMain());
        });
    });
    app->run();
    worker.join();
    EXPECT_EQ(shared.performed, 1);
    EXPECT_EQ(shared.performedOn, std::this_thread::get_id());
    CFRunLoopSourceInvalidate(source);
    CFRelease(source);
}

TEST(MainLoop, PerformOnMainFromAnotherThreadWithAndWithoutWaiting)
{
    NSApplication* app = AppKitTest::application();
    std::vector<std::string> order;
    std::thread::id mainThread = std::this_thread::get_id();
    std::thread worker;
    afterOnMainLoop(0.1, [&] {
        worker = std::thread([&] {
            NSAutoreleasePool pool;
            NSRef<NSObject> target = NSRef<NSObject>::adopt(new NSObject);
            target->performSelectorOnMainThread([&] {
                EXPECT_EQ(std::this_thread::get_id(), mainThread);
                order.push_back("waited");
            }, true);
            order.push_back("after the wait");
            target->performSelectorOnMainThread([&] {
                order.push_back("queued");
                app->terminate(nullptr);
            }, false);
        });
    });
    app->run();
    worker.join();
    EXPECT_EQ(order, (std::vector<std::string>{"waited", "after the wait", "queued"}));
}

// A handler's own pass of the loop (a person's input waited for, a progress shown) may take the signal of a wake
// after it has sent its events, or the loop may have been told to end before it: the pass around it, or the run
// loop's wait around a callout, still serves that wake at once rather than at its next timer.
struct InnerPassCase {
    const char* name;
    bool fromRunLoopCallout;  // else from a Qt event's handler
    bool endsBeforeThePass;   // else a Qt event is posted inside the pass, just before it takes the wake's signal
};

// One pass of the loop, in which a run-loop source ordered before the loop's own wake posts a Qt event: as when Qt's
// X reader thread queues events between the pass's sending and its run-loop pass, the pass takes the wake's signal.
void innerPassTakingTheWakeOf(std::function<void()> post)
{
    CFRunLoopSourceContext context{};
    context.info = &post;
    context.perform = [](void* info) { (*static_cast<std::function<void()>*>(info))(); };
    CFRunLoopSourceRef early = CFRunLoopSourceCreate(nullptr, -1, &context);
    CFRunLoopAddSource(CFRunLoopGetMain(), early, kCFRunLoopCommonModes);
    CFRunLoopSourceSignal(early);
    QAbstractEventDispatcher::instance()->wakeUp();
    QCoreApplication::processEvents();
    CFRunLoopSourceInvalidate(early);
    CFRelease(early);
}

TEST(MainLoop, AWakeOrEndTakenByAnInnerPassIsServedAtOnce)
{
    const InnerPassCase cases[] = {
        {"event posted in a run-loop callout's pass", true, false},
        {"ended before a run-loop callout's pass", true, true},
        {"ended before a Qt handler's pass", false, true},
    };
    NSApplication* app = AppKitTest::application();
    for (const InnerPassCase& c : cases) {
        SCOPED_TRACE(c.name);
        double passAt = -1;
        auto handler = [&] {
            passAt = secondsNow();
            if (c.endsBeforeThePass) {
                app->terminate(nullptr);
                QCoreApplication::processEvents();
            } else {
                innerPassTakingTheWakeOf([&] {
                    QMetaObject::invokeMethod(qApp, [&] { app->terminate(nullptr); }, Qt::QueuedConnection);
                });
            }
        };
        // The loop's next timer: a run still going then has slept through the wake.
        QTimer nextTimer;
        nextTimer.setSingleShot(true);
        QObject::connect(&nextTimer, &QTimer::timeout, [&] { app->terminate(nullptr); });
        nextTimer.start(3600 * 1000);
        if (c.fromRunLoopCallout)
            afterOnMainLoop(0.1, handler);
        else
            QTimer::singleShot(0, handler);
        app->run();
        ASSERT_GE(passAt, 0);
        EXPECT_EQ(secondsNow(), passAt);
    }
}

// Two quits in one pass (a quit key pressed twice before the loop ends) tell the delegate once; the next run's
// quit tells it again.
TEST(MainLoop, ASecondTerminateBeforeTheRunEndsIsNotToldAgain)
{
    struct Delegate : NSApplicationDelegate {
        int told = 0;
        void applicationWillTerminate(NSApplication*) override { ++told; }
    } delegate;
    NSApplication* app = AppKitTest::application();
    app->setDelegate(&delegate);
    for (int run = 1; run <= 2; ++run) {
        QTimer::singleShot(0, [app] {
            app->terminate(nullptr);
            app->terminate(nullptr);
        });
        app->run();
        EXPECT_EQ(delegate.told, run);
    }
    app->setDelegate(nullptr);
}

TEST(MainLoop, ModalRunServesOnlyTheModalModeAndReturnsItsCode)
{
    NSApplication* app = AppKitTest::application();
    NSWindow* panel = new NSWindow(NSMakeRect(0, 0, 200, 100), NSTitledWindowMask);
    std::vector<std::string> order;
    CFStringRef modal = CFSTR("NSModalPanelRunLoopMode");
    afterOnMainLoop(0.1, [&] {
        afterOnMainLoop(0.5, [&] { order.push_back("default"); }, kCFRunLoopDefaultMode);
        afterOnMainLoop(1.0, [&] {
            order.push_back("modal");
            app->stopModalWithCode(42);
        }, modal);
        order.push_back(std::to_string(app->runModalForWindow(panel)));
        afterOnMainLoop(1.0, [&] { app->terminate(nullptr); });
    });
    app->run();
    EXPECT_EQ(order, (std::vector<std::string>{"modal", "42", "default"}));
    EXPECT_FALSE(app->modalWindow());
    panel->release();
}

}  // namespace
