// The machine test for calls made through the user-space IOKit.
#include <Hl40Testing/ProgramTest.h>

#include <IOKitLib/Embedded.h>
#include <IOKit/IOWorkLoop.h>
#include <IOKit/pci/IOPCIDevice.h>

#include <gtest/gtest.h>

#include <Emulator/MovingInput.h>
#include <VideoInputDriver.h>

namespace Hl40Testing {

int64_t frameNumberIn(const uint8_t* lines, int width, int height, int format, size_t pitch)
{
    return Emulator::MovingInput::frameNumber(lines, width, height, format, pitch);
}

void ProgramTest::SetUp()
{
    MachineTest::SetUp();
    // From here on time moves only when a test calls run or withTimeRunning, so it decides exactly
    // when each vertical sync comes.
    clock.setAutoAdvance(false);
}

void ProgramTest::TearDown()
{
    // Closing may wait for time to pass, and nothing else moves the clock here.
    clock.setAutoAdvance(true);
    // Connections close before the services and tasks they were opened with are released; the base
    // class comes last, as its leak check counts whatever is still held.
    for (io_connect_t connect : m_connections) {
        IOServiceClose(connect);
        IOObjectRelease(connect);
    }
    m_connections.clear();
    for (io_object_t object : m_objects) {
        IOObjectRelease(object);
    }
    m_objects.clear();
    MachineTest::TearDown();
}

io_service_t ProgramTest::serviceOf(const char* className)
{
    io_iterator_t found = IO_OBJECT_NULL;
    EXPECT_EQ(IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching(className), &found),
              kIOReturnSuccess);
    const io_service_t service = IOIteratorNext(found);
    IOObjectRelease(found);
    EXPECT_NE(service, IO_OBJECT_NULL) << className;
    if (service) {
        m_objects.push_back(service);
    }
    return service;
}

task_port_t ProgramTest::task(uid_t uid)
{
    m_objects.push_back(IOKitLib::Embedded::createTask(uid));
    return m_objects.back();
}

io_connect_t ProgramTest::openConnection(io_service_t service, task_port_t task)
{
    io_connect_t connect = IO_OBJECT_NULL;
    EXPECT_EQ(IOServiceOpen(service, task, 0, &connect), kIOReturnSuccess);
    if (connect) {
        m_connections.push_back(connect);
    }
    return connect;
}

void ProgramTest::closeConnection(io_connect_t connect)
{
    // Time runs until the registry is quiet, so the close has taken full effect when this returns.
    withTimeRunning([&] {
        IOServiceClose(connect);
        IOObjectRelease(connect);
        IOKitWaitQuiet(kIOMasterPortDefault, nullptr);
    });
    std::erase(m_connections, connect);
}

IOReturn ProgramTest::scalarCall(io_connect_t connect, uint32_t selector, std::vector<uint64_t> in, uint64_t* out)
{
    // Without `out` the count pointer is null too, which asks for no scalar output at all.
    uint32_t outputs = out ? 1 : 0;
    return IOConnectCallScalarMethod(connect, selector, in.data(), uint32_t(in.size()), out, out ? &outputs : nullptr);
}

void ProgramTest::run(Machine::Time duration)
{
    // Short steps let the threads woken by one step finish before the next. The duration is
    // rounded up to whole steps: 10 ms takes three steps of about 4.17 ms, so 12.5 ms pass.
    constexpr Machine::Time kStep = Machine::kNanosPerSecond / 240;
    for (Machine::Time passed = 0; passed < duration; passed += kStep) {
        clock.advance(kStep);
        clock.waitUntilIdle();
    }
}

void ProgramTest::withTimeRunning(const std::function<void()>& action)
{
    clock.setAutoAdvance(true);
    action();
    // Auto-advance ends up off whatever it was before, so nesting these calls stops time for the
    // rest of the outer action.
    clock.setAutoAdvance(false);
}

void ProgramTest::deliverAVerticalSyncLate(Machine::Time period)
{
    IOService* capture = findService("com_velnor_kdt_VideoInputDriver");
    ASSERT_NE(capture, nullptr);
    IOService* bus = capture;
    while (bus && !OSDynamicCast(IOPCIDevice, bus))
        bus = bus->getProvider();
    ASSERT_NE(bus, nullptr);
    // The board's line is its message-signalled one, as the board driver takes it.
    int line = 0;
    // Stops at the first message-signalled line: if index 0 is of another type and index 1 is
    // messaged, `line` becomes 1.
    for (int type = 0; bus->getInterruptType(line, &type) == kIOReturnSuccess && !(type & kIOInterruptTypePCIMessaged);)
        ++line;
    // While this holds the gate, the driver's gated work waits: one period passes with the line
    // enabled, a second with it disabled. The line is enabled again only after the gate has opened
    // and the work held back has run.
    capture->getWorkLoop()->runInGate([&] {
        run(period);
        EXPECT_EQ(bus->disableInterrupt(line), kIOReturnSuccess);
        run(period);
    });
    clock.waitUntilIdle();
    EXPECT_EQ(bus->enableInterrupt(line), kIOReturnSuccess);
    clock.waitUntilIdle();
}

void ProgramTest::giveTheNextWriteCommandLate(Machine::Time hold)
{
    IOService* capture = findService("com_velnor_kdt_VideoInputDriver");
    ASSERT_NE(capture, nullptr);
    // The driver's own library keeps its symbols: the hook is reached through its header alone.
    auto* driver = static_cast<com_velnor_kdt_VideoInputDriver*>(capture);
    // Set under the command gate, so the hook cannot change in the middle of gated work. It keeps
    // its own copy of `hold`, as it outlives this lambda.
    driver->getCommandGate()->runInGate(
        [&] { driver->setBeforeWriteCommandForTesting([hold] { Machine::sleepFor(hold); }); });
    // With auto-advance off, the hook's sleep ends only because this moves the clock; the run is
    // longer than one hold, so a write command can come first and still finish its wait.
    run(3 * hold);
}

}  // namespace Hl40Testing
