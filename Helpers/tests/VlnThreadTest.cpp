// Thread starter and the exceptions of the thread layer.
#include "VlnThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {
// Drives the thread starter with a counting object: one test runs it to the end, the other
// provokes each misuse and compares the exception's text.
struct Runner {
    std::atomic<int> calls{0};
    void run() { ++calls; }
};
} // namespace

TEST(VlnThreadDispatcher, RunsTheMemberFunctionAndJoins)
{
    Runner runner;
    VlnThreadDispatcher<Runner> dispatcher;
    dispatcher.Create(&runner, &Runner::run);
    // The count is written on the other thread, so it is read only after the join.
    dispatcher.Join();
    EXPECT_EQ(runner.calls.load(), 1);
    EXPECT_FALSE(dispatcher.isRunning());
}

TEST(VlnThreadDispatcher, MisuseThrowsTheFixedTexts)
{
    Runner runner;
    VlnThreadDispatcher<Runner> dispatcher;
    try {
        dispatcher.Join();
        FAIL();
    } catch (const VlnThreadDispatcherException& e) {
        EXPECT_EQ(std::string(e.message()), "VlnThreadDispatcher<T>::Join -> thread does not exist");
    }
    try {
        dispatcher.Create(nullptr, &Runner::run);
        FAIL();
    } catch (const VlnThreadDispatcherException& e) {
        EXPECT_EQ(std::string(e.message()), "VlnThreadDispatcher<T>::Create -> invalid parameter(s)");
    }
    dispatcher.Create(&runner, &Runner::run);
    try {
        // The first run may be over by now, but the thread counts as existing until it is joined.
        dispatcher.Create(&runner, &Runner::run);
        FAIL();
    } catch (const VlnThreadDispatcherException& e) {
        EXPECT_EQ(std::string(e.message()), "VlnThreadDispatcher<T>::Create -> thread already exists");
    }
    dispatcher.Join();
}
