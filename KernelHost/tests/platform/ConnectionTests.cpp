// User-client connections from user space: opening with privileges, method calls and their errors, mapped
// memory, closing, and the death of a task with connections open.
#include "IOKitLibTestSupport.h"

#include <IOKitLib/Embedded.h>
#include <IOKitLib/TestHooks.h>

#include <cstring>
#include <numeric>

namespace {

// Runs calls, mappings, closes and task deaths against a service published on the test machine.
// Before each test the fixture opens a plain connection to "svc" for the test's own task, and
// afterwards it closes that connection unless the test has set it to null. The tests check both
// the code a call returns and the counters TestMachine keeps for the service, which tell a refused
// call from one that reached its method. Further connections and tasks are held in the tests' own
// variables, because the tear-down deals only with the fixture's two handles.
class ConnectionTest : public IOKitLibTest {
protected:
    void SetUp() override
    {
        IOKitLibTest::SetUp();
        TestMachine::publish("svc");
        std::vector<io_service_t> services = servicesOf("IOKitLibTestService");
        // A failure here leaves SetUp before services[0] is read. TearDown still runs then, with
        // both handles null.
        ASSERT_EQ(services.size(), 1u);
        service = services[0];
        ASSERT_EQ(IOServiceOpen(service, mach_task_self(), TestMachine::kPlain, &connect), kIOReturnSuccess);
    }
    void TearDown() override
    {
        // Null when the open failed, or when a test has already used up every reference to the
        // connection.
        if (connect)
            IOServiceClose(connect);
        IOObjectRelease(service);
        IOKitLibTest::TearDown();
    }

    // Counts for the service by name, not for one connection, so tests compare a value taken
    // before a call with one taken after it.
    int methodsRun() const { return TestMachine::counts("svc").methodsRun; }

    io_service_t service = IO_OBJECT_NULL;
    io_connect_t connect = IO_OBJECT_NULL;
};

}  // namespace

TEST_F(ConnectionTest, CallsReturnTheMethodsOutputsAndActualCounts)
{
    uint64_t in[] = {40, 2};
    uint64_t out[4] = {};
    // Goes in as the room in the output array and comes back as the number of values written. The
    // array has four slots, but only one is offered.
    uint32_t outCount = 1;
    ASSERT_EQ(IOConnectCallScalarMethod(connect, TestMachine::kAdd, in, 2, out, &outCount), kIOReturnSuccess);
    EXPECT_EQ(outCount, 1u);
    EXPECT_EQ(out[0], 42u);

    uint8_t forward[16];
    // The bytes 0 to 15 all differ, so after the reversal the first must be 15 and the last 0.
    std::iota(forward, forward + 16, 0);
    uint8_t backward[16] = {};
    size_t backwardSize = sizeof(backward);
    ASSERT_EQ(IOConnectCallStructMethod(connect, TestMachine::kReverse16, forward, 16, backward, &backwardSize),
              kIOReturnSuccess);
    EXPECT_EQ(backwardSize, 16u);
    EXPECT_EQ(backward[0], 15);
    EXPECT_EQ(backward[15], 0);
}

TEST_F(ConnectionTest, VariableStructuresComeBackWithTheirSizeInlineAndOutOfLine)
{
    // IOKit carries structures of up to 4096 bytes inline, so 4096 and 4097 sit on either side of
    // the switch to out-of-line memory. Size 0 covers the empty structure, for which data() may be
    // null.
    for (size_t size : {size_t(0), size_t(5), size_t(4096), size_t(4097), size_t(100000)}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> in(size);
        // The pattern repeats only every 256 bytes, since 7 is odd: 1, 8, 15 and so on, with 253
        // at index 36 wrapping to 4 at index 37. Bytes that arrive shifted therefore do not match.
        for (size_t i = 0; i < size; ++i)
            in[i] = uint8_t(i * 7 + 1);
        // The output has 100 bytes to spare and a known filler. For size 5 the call is offered 105
        // bytes, must report 5, and must leave out[5] at 0xEE.
        std::vector<uint8_t> out(size + 100, 0xEE);
        size_t outSize = out.size();
        ASSERT_EQ(IOConnectCallStructMethod(connect, TestMachine::kCopy, in.data(), in.size(), out.data(), &outSize),
                  kIOReturnSuccess);
        EXPECT_EQ(outSize, size);
        EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
        EXPECT_EQ(out[size], 0xEE);
    }
}

// Each call is refused with the platform's error before its method runs.
TEST_F(ConnectionTest, RefusesMalformedCallsBeforeTheMethodRuns)
{
    // One call described by its counts. The loop builds buffers to fit them, so each row needs to
    // state only sizes and the expected error.
    struct Case {
        const char* what;
        uint32_t selector;
        uint32_t scalarsIn;
        size_t structIn;
        uint32_t scalarsOut;  // room the caller gives
        size_t structOut;
        bool nullOutput;      // a non-zero count with no buffer
        IOReturn expected;
    };
    // A valid kAdd takes two scalars and gives one, and a valid kReverse16 takes and gives 16
    // bytes. Each row but the last departs from that in a single respect, so the error can have
    // only one cause. The row with 17 scalars is one past IOKit's limit of 16.
    const Case cases[] = {
        {"one scalar too few", TestMachine::kAdd, 1, 0, 1, 0, false, kIOReturnBadArgument},
        {"one scalar too many", TestMachine::kAdd, 3, 0, 1, 0, false, kIOReturnBadArgument},
        {"no room for the scalar output", TestMachine::kAdd, 2, 0, 0, 0, false, kIOReturnBadArgument},
        {"scalar output count without a buffer", TestMachine::kAdd, 2, 0, 1, 0, true, kIOReturnBadArgument},
        {"more scalars than the platform carries", TestMachine::kAdd, 17, 0, 1, 0, false, kIOReturnBadArgument},
        {"structure one byte short", TestMachine::kReverse16, 0, 15, 0, 16, false, kIOReturnBadArgument},
        {"structure output too short", TestMachine::kReverse16, 0, 16, 0, 8, false, kIOReturnBadArgument},
        {"structure output count without a buffer", TestMachine::kReverse16, 0, 16, 0, 16, true,
         kIOReturnBadArgument},
        {"unknown selector", 9, 0, 0, 0, 0, false, kIOReturnUnsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sized from the row, so even the 17 scalars really exist and the call never reads past
        // the buffer.
        std::vector<uint64_t> scalars(c.scalarsIn, 1);
        std::vector<uint8_t> structure(c.structIn, 1);
        // Both output buffers are larger than the room any row claims, which is at most one scalar
        // and 16 bytes.
        uint64_t scalarOut[16] = {};
        uint8_t structOut[64] = {};
        uint32_t scalarOutCount = c.scalarsOut;
        size_t structOutSize = c.structOut;
        int before = methodsRun();
        // The null replaces only the output whose count is not zero. In the kAdd row with
        // nullOutput the scalar pointer becomes null, while the structure pointer stays because
        // its count is 0.
        EXPECT_EQ(IOConnectCallMethod(connect, c.selector, scalars.data(), c.scalarsIn, structure.data(), c.structIn,
                                      c.nullOutput && c.scalarsOut ? nullptr : scalarOut, &scalarOutCount,
                                      c.nullOutput && c.structOut ? nullptr : structOut, &structOutSize),
                  c.expected);
        EXPECT_EQ(methodsRun(), before);
    }
}

TEST_F(ConnectionTest, RefusesANonAdministratorWherePrivilegeIsRequired)
{
    // The two tasks differ only in the user they run as: 501 is an ordinary user and 0 the
    // administrator.
    task_port_t user = IOKitLib::Embedded::createTask(501);
    task_port_t admin = IOKitLib::Embedded::createTask(0);
    io_connect_t refused = IO_OBJECT_NULL;
    EXPECT_EQ(IOServiceOpen(service, user, TestMachine::kAdministrator, &refused), kIOReturnNotPrivileged);
    EXPECT_EQ(refused, IO_OBJECT_NULL);

    io_connect_t plain = IO_OBJECT_NULL;
    io_connect_t privileged = IO_OBJECT_NULL;
    // The same user may open a plain connection, so the refusal above depends on the type asked
    // for and not on the task alone.
    EXPECT_EQ(IOServiceOpen(service, user, TestMachine::kPlain, &plain), kIOReturnSuccess);
    EXPECT_EQ(IOServiceOpen(service, admin, TestMachine::kAdministrator, &privileged), kIOReturnSuccess);
    IOServiceClose(plain);
    IOServiceClose(privileged);
    IOObjectRelease(user);
    IOObjectRelease(admin);
}

TEST_F(ConnectionTest, ClosesOnceAndAnswersNotOpenAfterwards)
{
    IOObjectRetain(connect);  // a second name reference, so the closed connection can still be called
    EXPECT_EQ(IOServiceClose(connect), kIOReturnSuccess);
    EXPECT_EQ(TestMachine::counts("svc").clientCloses, 1);
    uint64_t in[] = {1, 2};
    uint64_t out = 0;
    uint32_t outCount = 1;
    EXPECT_EQ(IOConnectCallScalarMethod(connect, TestMachine::kAdd, in, 2, &out, &outCount), kIOReturnNotOpen);
    // The client is already closed, yet this call still gives up the extra reference taken above.
    // That is why the next close no longer finds the name and answers with a bad argument instead.
    EXPECT_EQ(IOServiceClose(connect), kIOReturnNotOpen);
    EXPECT_EQ(TestMachine::counts("svc").clientCloses, 1);
    EXPECT_EQ(IOServiceClose(connect), kIOReturnBadArgument);  // both references are gone
    // Keeps TearDown from closing a name that no longer exists.
    connect = IO_OBJECT_NULL;
}

TEST_F(ConnectionTest, MapsTheClientMemoryThatTheKernelShares)
{
    mach_vm_address_t address = 0;
    mach_vm_size_t size = 0;
    ASSERT_EQ(IOConnectMapMemory(connect, TestMachine::kSharedMemoryType, mach_task_self(), &address, &size,
                                 kIOMapAnywhere),
              kIOReturnSuccess);
    // Fatal on failure, because the writes below index up to size - 1.
    ASSERT_EQ(size, TestMachine::kSharedMemorySize);
    auto* mapped = reinterpret_cast<uint8_t*>(address);
    uint8_t* kernel = TestMachine::sharedBytes("svc");
    ASSERT_NE(mapped, kernel);  // a second view of the same pages
    // One write goes from the kernel's side and one from the client's, so sharing is shown in both
    // directions. The second touches the last byte, which shows that the mapping reaches its full
    // reported size.
    kernel[100] = 0x5A;
    EXPECT_EQ(mapped[100], 0x5A);
    mapped[size - 1] = 0xA5;
    EXPECT_EQ(kernel[size - 1], 0xA5);

    mach_vm_address_t other = 0;
    // Type 7 is not one the client offers, which is a different error from asking for a known type
    // on behalf of the wrong task.
    EXPECT_EQ(IOConnectMapMemory(connect, 7, mach_task_self(), &other, &size, kIOMapAnywhere), kIOReturnUnsupported);
    task_port_t stranger = IOKitLib::Embedded::createTask(501);
    // The connection was opened for this test's own task, so its memory cannot be mapped into
    // another one.
    EXPECT_EQ(IOConnectMapMemory(connect, TestMachine::kSharedMemoryType, stranger, &other, &size, kIOMapAnywhere),
              kIOReturnBadArgument);
    IOObjectRelease(stranger);

    EXPECT_EQ(IOConnectUnmapMemory(connect, TestMachine::kSharedMemoryType, mach_task_self(), address),
              kIOReturnSuccess);
    // Asks only that a second unmapping fails, without fixing the error code. From the first
    // unmapping on, the mapped pointer must not be used.
    EXPECT_NE(IOConnectUnmapMemory(connect, TestMachine::kSharedMemoryType, mach_task_self(), address),
              kIOReturnSuccess);
}

TEST_F(ConnectionTest, AKilledTaskHasEachConnectionClosedOnceAndItsMemoryOutOfReach)
{
    task_port_t task = IOKitLib::Embedded::createTask(501);
    io_connect_t first = IO_OBJECT_NULL;
    io_connect_t second = IO_OBJECT_NULL;
    ASSERT_EQ(IOServiceOpen(service, task, TestMachine::kPlain, &first), kIOReturnSuccess);
    ASSERT_EQ(IOServiceOpen(service, task, TestMachine::kPlain, &second), kIOReturnSuccess);
    // Stays alive past the killing of the task, so when nothing can be read afterwards the cause
    // is the task's death and not a freed buffer.
    std::vector<uint8_t> buffer(64, 0x42);
    // The method receives the memory as two plain scalars, the address and the length of 64 bytes.
    uint64_t range[] = {reinterpret_cast<uintptr_t>(buffer.data()), buffer.size()};
    // A null output buffer is accepted here because its count is zero. With a non-zero count it
    // would be refused.
    uint32_t none = 0;
    ASSERT_EQ(IOConnectCallScalarMethod(first, TestMachine::kHold, range, 2, nullptr, &none), kIOReturnSuccess);
    uint8_t seen[64] = {};
    EXPECT_EQ(TestMachine::readHeld("svc", seen, sizeof(seen)), 64u);
    EXPECT_EQ(seen[63], 0x42);

    ASSERT_EQ(IOKitLib::Embedded::killTask(task), kIOReturnSuccess);
    TestMachine::Counts counts = TestMachine::counts("svc");
    // Two deaths and two closes, one for each connection of the killed task. The fixture's
    // connection to the same service belongs to another task and is not counted.
    EXPECT_EQ(counts.clientDeaths, 2);
    EXPECT_EQ(counts.clientCloses, 2);
    EXPECT_EQ(TestMachine::readHeld("svc", seen, sizeof(seen)), 0u);
    uint64_t in[] = {1, 2};
    uint64_t out = 0;
    uint32_t outCount = 1;
    // The names outlive the task: calls on them answer not open rather than bad argument, and
    // closing them must not add to the close count.
    EXPECT_EQ(IOConnectCallScalarMethod(first, TestMachine::kAdd, in, 2, &out, &outCount), kIOReturnNotOpen);
    EXPECT_EQ(IOServiceClose(first), kIOReturnNotOpen);
    EXPECT_EQ(IOServiceClose(second), kIOReturnNotOpen);
    EXPECT_EQ(TestMachine::counts("svc").clientCloses, 2);
    io_connect_t late = IO_OBJECT_NULL;
    // The task's handle is still held after the kill, but it can no longer open anything. The
    // handle itself is released separately below.
    EXPECT_NE(IOServiceOpen(service, task, TestMachine::kPlain, &late), kIOReturnSuccess);
    IOObjectRelease(task);
}

TEST_F(ConnectionTest, TestHooksRefuseChosenSelectorsBeforeTheKernelSeesThem)
{
    // The flag publishes an instance of the subclass, so a refusal by the base class's name has to
    // reach it too.
    TestMachine::publish("other", true);
    std::vector<io_service_t> others = servicesOf("IOKitLibTestService");
    ASSERT_EQ(others.size(), 2u);
    io_connect_t second = IO_OBJECT_NULL;
    // The order of the two services is not assumed. The one that is not the fixture's is picked by
    // comparing names.
    ASSERT_EQ(IOServiceOpen(others[1] == service ? others[0] : others[1], mach_task_self(), TestMachine::kPlain,
                            &second),
              kIOReturnSuccess);
    uint64_t in[] = {40, 2};
    uint64_t out = 0;
    uint32_t outCount = 1;
    // All calls share the same out and outCount, so the final check of 42 sees the last successful
    // result.
    auto add = [&](io_connect_t on) { return IOConnectCallScalarMethod(on, TestMachine::kAdd, in, 2, &out, &outCount); };

    // By connection: only that connection, only that selector.
    IOKitTestRefuseConnectionSelector(connect, TestMachine::kAdd, kIOReturnNoDevice);
    const int before = methodsRun();
    EXPECT_EQ(add(connect), kIOReturnNoDevice);
    EXPECT_EQ(methodsRun(), before);
    EXPECT_EQ(add(second), kIOReturnSuccess);
    uint8_t bytes[16] = {};
    size_t size = sizeof(bytes);
    // The same connection with another selector still reaches the kernel.
    EXPECT_EQ(IOConnectCallStructMethod(connect, TestMachine::kReverse16, bytes, 16, bytes, &size), kIOReturnSuccess);

    // By class (subclasses included), for connections opened before and after.
    IOKitTestRefuseSelector("IOKitLibTestService", TestMachine::kAdd, kIOReturnNotPermitted);
    EXPECT_EQ(add(second), kIOReturnNotPermitted);
    EXPECT_EQ(add(connect), kIOReturnNoDevice) << "the connection's own refusal comes first";
    // No service has this class, so the refusal touches nothing and kReverse16 goes on working.
    IOKitTestRefuseSelector("IOKitLibTestNoSuchClass", TestMachine::kReverse16, kIOReturnError);
    EXPECT_EQ(IOConnectCallStructMethod(second, TestMachine::kReverse16, bytes, 16, bytes, &size), kIOReturnSuccess);

    // Removes refusals by connection and by class alike, which is why both connections can add
    // again.
    IOKitTestClearRefusals();
    EXPECT_EQ(add(connect), kIOReturnSuccess);
    EXPECT_EQ(add(second), kIOReturnSuccess);
    EXPECT_EQ(out, 42u);
    IOServiceClose(second);
    // This list holds its own references, including a second one to the fixture's service, which
    // TearDown releases separately.
    for (io_service_t other : others)
        IOObjectRelease(other);
}
