// The shared test fixture: each test boots an embedded machine on the virtual clock (auto-advance on) with the
// boxes it asks for, captures the kernel log, makes tasks, opens user clients and calls them through the
// kernel's door for user space, and checks at the end that no kernel object outlived the machine.
#pragma once

#include <KernelHost/Machine.h>
#include <Kernel/Task.h>
#include <Kernel/UserClients.h>

#include <Machine/Clock.h>
#include <Machine/Log.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Hl40Testing {

// What a method call gave back.
struct CallResult {
    IOReturn result = kIOReturnError;
    std::vector<uint64_t> scalars;          // as many as the method produced
    std::vector<unsigned char> structure;   // as many bytes as the method produced
};

class MachineTest : public ::testing::Test {
protected:
    // The presets of the machine that SetUp boots ("none" unless a fixture says otherwise). Return an empty
    // string to boot nothing in SetUp and call bootMachine in the test.
    virtual std::string boxes() const { return "none"; }

    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Boots (or, when one runs, shuts down and boots again) a machine with these presets.
    void bootMachine(const std::string& presets, const std::string& boxDir = {});
    void shutdownMachine();
    KernelHost::Machine& machine() { return *m_machine; }
    Emulator::Box& box(size_t index = 0) { return m_machine->box(index); }

    // A task of this program with `uid` (0 is the administrator); it dies and goes at the end of the test.
    task_t makeTask(uid_t uid, const std::string& name = "test");
    // The `index`-th registered service of the class (or a subclass), once the machine is quiet; the registry
    // holds it.
    IOService* findService(const char* className, unsigned index = 0);

    // Opens a connection of `task` (the program's own task when null); closed and released at the end of the
    // test unless the test closes it (close) first. Null on failure, with the error in `result` when given.
    IOUserClient* open(IOService* service, UInt32 type = 0, task_t task = nullptr, IOReturn* result = nullptr);
    IOReturn close(IOUserClient* connection);
    // One call as a program makes it: structures in this program's memory, the outputs sized by the caller.
    CallResult call(IOUserClient* connection, uint32_t selector, const std::vector<uint64_t>& scalars = {},
                    const void* input = nullptr, size_t inputSize = 0, uint32_t scalarOutputs = 0,
                    size_t outputSize = 0);

    Machine::Clock& clock = Machine::Clock::get();
    Machine::Log::Capture log;

private:
    std::unique_ptr<KernelHost::Machine> m_machine;
    std::vector<task_t> m_tasks;
    std::vector<IOUserClient*> m_connections;
    unsigned int m_objectsBefore = 0;
};

}  // namespace Hl40Testing
