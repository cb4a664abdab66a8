// The fixture of the device, memory and user-client tests: a booted kernel with a PCI bus on the virtual clock
// (auto-advance on), the kernel log captured, a task of another user, and a check that nothing the test made
// outlives the kernel.
#pragma once

#include <IOKit/IOKernel.h>
#include <Kernel/PciBus.h>
#include <Kernel/Task.h>

#include <Machine/Clock.h>
#include <Machine/Log.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

class DeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // What the kernel keeps for the whole run exists before any count is taken.
        Machine::Clock::get().useVirtualTime(true);
        IOKernel::boot();
        IOKernel::shutdown();
    }

    void SetUp() override
    {
        clock.useVirtualTime(true);
        objectsBefore = OSObject::metaClass->getInstanceCount();
        ASSERT_TRUE(IOKernel::boot());
        bus = std::make_unique<Kernel::PciBus>();
        user = task::createEmbedded(501, "user");
    }

    void TearDown() override
    {
        user->kill();
        user->release();
        IOKernel::shutdown();
        bus.reset();
        clock.setAutoAdvance(true);
        EXPECT_EQ(OSObject::metaClass->getInstanceCount(), objectsBefore) << "kernel objects leaked";
    }

    // How many views of the kernel's shared memory files this process has mapped (each kernel block has one,
    // and each mapping into a task of this process one more).
    static size_t sharedViews()
    {
        std::ifstream maps("/proc/self/maps");
        size_t count = 0;
        for (std::string line; std::getline(maps, line);)
            count += line.find("hl40-kernel-memory") != std::string::npos;
        return count;
    }

    Machine::Clock& clock = Machine::Clock::get();
    Machine::Log::Capture log;
    std::unique_ptr<Kernel::PciBus> bus;
    task_t user = nullptr;  // uid 501, not an administrator
    unsigned int objectsBefore = 0;
};
