// Qt's loop with the main run loop inside, on the virtual clock: timers, perform-on-main, modal runs.
#include "AppKitTestSupport.h"

#include <AppKit/NSWindow.h>
#include <Foundation/NSAutoreleasePool.h>

#include <QTimer>

#include <gtest/gtest.h>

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
