// The fixture of the kernel tests: a booted kernel on the virtual clock with auto-advance, the kernel log
// captured, and a check that shutting down frees every kernel object the test made.
#pragma once

#include <IOKit/IOKernel.h>

#include <Machine/Clock.h>
#include <Machine/Log.h>

#include <gtest/gtest.h>

#include <thread>

class KernelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Things kept for the whole run (notification symbols, the booleans) exist before any count is taken.
        Machine::Clock::get().useVirtualTime(true);
        kOSBooleanTrue->isTrue();
        kOSBooleanFalse->isTrue();
        IOKernel::boot();
        IOKernel::shutdown();
    }

    void SetUp() override
    {
        if (realClock())
            clock.useRealTime();
        else
            clock.useVirtualTime(true);
        objectsBefore = OSObject::metaClass->getInstanceCount();
        ASSERT_TRUE(IOKernel::boot());
    }

    void TearDown() override
    {
        IOKernel::shutdown();
        clock.useVirtualTime(true);
        EXPECT_EQ(OSObject::metaClass->getInstanceCount(), objectsBefore) << "kernel objects leaked";
    }

    // The kernel runs on the virtual clock with auto-advance unless this says otherwise.
    virtual bool realClock() const { return false; }

    // A thread of the machine (counted by the clock from its creation).
    template <class Fn>
    static std::thread machineThread(Fn fn)
    {
        return std::thread([fn, ticket = Machine::Clock::ThreadTicket()]() mutable {
            Machine::Clock::ThreadScope scope(std::move(ticket));
            fn();
        });
    }

    Machine::Clock& clock = Machine::Clock::get();
    Machine::Log::Capture log;
    unsigned int objectsBefore = 0;
};
