// The shared test fixture: machine, tasks, connections and calls, and the leak check.
#include <Hl40Testing/MachineTest.h>

#include <algorithm>

namespace Hl40Testing {

void MachineTest::SetUpTestSuite()
{
    // What the kernel keeps for the whole run (notification symbols) exists before any count is taken.
    Machine::Clock::get().useVirtualTime(true);
    IOKernel::boot();
    IOKernel::shutdown();
}

void MachineTest::SetUp()
{
    clock.useVirtualTime(true);
    // Counted before the machine boots, so whatever a test's machine creates must be gone again
    // when TearDown compares.
    m_objectsBefore = OSObject::metaClass->getInstanceCount();
    std::string presets = boxes();
    if (!presets.empty())
        bootMachine(presets);
}

void MachineTest::TearDown()
{
    // Connections go before the tasks that opened them, and both before the machine. The release
    // drops the reference that open handed out; connections a test closed itself are no longer in
    // the list.
    for (IOUserClient* connection : m_connections) {
        Kernel::closeUserClient(connection);
        connection->release();
    }
    m_connections.clear();
    for (task_t task : m_tasks) {
        task->kill();
        task->release();
    }
    m_tasks.clear();
    // The machine's own objects would count as leaks, so it must be gone before the comparison.
    shutdownMachine();
    // The clock is shared by the whole process: a test that turned auto-advance off must not leave
    // it so for the next one.
    clock.setAutoAdvance(true);
    EXPECT_EQ(OSObject::metaClass->getInstanceCount(), m_objectsBefore) << "kernel objects leaked";
}

void MachineTest::bootMachine(const std::string& presets, const std::string& boxDir)
{
    // The old machine is gone before the new one boots, so the two never exist side by side.
    shutdownMachine();
    std::string error;
    m_machine = KernelHost::Machine::boot(KernelHost::Machine::Options{presets, boxDir}, error);
    // A failed assertion leaves only this function: the caller goes on without a machine, and
    // machine() and box() must not be used then.
    ASSERT_NE(m_machine, nullptr) << error;
}

void MachineTest::shutdownMachine()
{
    m_machine.reset();
}

task_t MachineTest::makeTask(uid_t uid, const std::string& name)
{
    task_t task = task::createEmbedded(uid, name);
    m_tasks.push_back(task);
    return task;
}

IOService* MachineTest::findService(const char* className, unsigned index)
{
    IOKernel::waitQuiet();
    OSDictionary* matching = IOService::serviceMatching(className);
    OSIterator* found = IOService::getMatchingServices(matching);
    matching->release();
    IOService* service = nullptr;
    // Each step replaces the one before: index 1 takes two steps and keeps the second service.
    // Past the last match the iterator gives null, and so does this method.
    for (unsigned i = 0; found && i <= index; ++i)
        service = OSDynamicCast(IOService, found->getNextObject());
    OSSafeRelease(found);
    return service;
}

IOUserClient* MachineTest::open(IOService* service, UInt32 type, task_t task, IOReturn* result)
{
    IOUserClient* connection = nullptr;
    IOReturn opened = Kernel::openUserClient(task ? task : task::embedded(), service, type, &connection);
    if (result)
        *result = opened;
    if (connection)
        m_connections.push_back(connection);
    return connection;
}

IOReturn MachineTest::close(IOUserClient* connection)
{
    IOReturn result = Kernel::closeUserClient(connection);
    auto at = std::find(m_connections.begin(), m_connections.end(), connection);
    // A connection leaves the list and loses its reference whatever the close returned, so
    // TearDown does not close or release it again.
    if (at != m_connections.end()) {
        m_connections.erase(at);
        connection->release();
    }
    return result;
}

CallResult MachineTest::call(IOUserClient* connection, uint32_t selector, const std::vector<uint64_t>& scalars,
                             const void* input, size_t inputSize, uint32_t scalarOutputs, size_t outputSize)
{
    CallResult out;
    // The buffers get their full size before their addresses go into the call, and must not be
    // resized until it returns.
    out.scalars.assign(scalarOutputs, 0);
    out.structure.assign(outputSize, 0);
    Kernel::MethodCall call;
    call.selector = selector;
    call.scalarInput = scalars.data();
    call.scalarInputCount = uint32_t(scalars.size());
    call.structureInput = reinterpret_cast<mach_vm_address_t>(input);
    call.structureInputSize = inputSize;
    call.scalarOutput = out.scalars.data();
    call.scalarOutputCount = scalarOutputs;
    call.structureOutput = reinterpret_cast<mach_vm_address_t>(out.structure.data());
    call.structureOutputSize = outputSize;
    out.result = Kernel::callMethod(connection, call);
    // The call writes back how much the method produced: with room for 4 scalars and 2 produced,
    // the result keeps 2.
    out.scalars.resize(call.scalarOutputCount);
    out.structure.resize(call.structureOutputSize);
    return out;
}

}  // namespace Hl40Testing
