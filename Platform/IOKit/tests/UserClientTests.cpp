// Tests of user clients through the kernel's door for user space: dispatch checks, privileges, close and
// death, out-of-line structures, shared memory, and task memory the kernel still holds.
#include "DeviceFixture.h"

#include <IOKit/IOBufferMemoryDescriptor.h>
#include <IOKit/IOUserClient.h>
#include <Kernel/UserClients.h>

#include <atomic>
#include <string>
#include <thread>
#include <numeric>
#include <optional>
#include <vector>

namespace {

// Shared tallies of the test client's calls: its methods and lifecycle hooks raise them, and the
// tests read them to see what reached the client. They are atomic because one test runs a method
// on a second thread while the main thread watches. SetUp clears them before it opens the first
// connection.
struct Counters {
    // Indexed by selector, in the same order as the rows of s_methods: ran[0] counts add, ran[6]
    // counts slow. A new method needs a slot here, a row there and a higher bound in
    // externalMethod.
    std::atomic<int> ran[7];
    std::atomic<int> closes{0};
    std::atomic<int> deaths{0};
    std::atomic<int> stops{0};
    // The slow method: running now, and whether a close or a stop overtook it.
    std::atomic<bool> inSlowCall{false};
    std::atomic<bool> overtaken{false};
    void clear()
    {
        for (auto& count : ran)
            count = 0;
        closes = 0;
        deaths = 0;
        stops = 0;
        inSlowCall = false;
        overtaken = false;
    }
};
Counters g_counts;

class TestService : public IOService {
    OSDeclareDefaultStructors(TestService);

public:
    IOReturn newUserClient(task_t task, void* securityID, UInt32 type, OSDictionary* properties,
                           IOUserClient** handler) override;
    // The memory handed to clients that ask for type 1. The fixture allocates it as 3 * 4096 =
    // 12288 bytes, and the service owns that reference until free().
    IOBufferMemoryDescriptor* ring = nullptr;

protected:
    void free() override
    {
        OSSafeReleaseNULL(ring);
        IOService::free();
    }
};

class TestUserClient : public IOUserClient {
    OSDeclareDefaultStructors(TestUserClient);

public:
    IOReturn externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                            IOExternalMethodDispatch* dispatch, OSObject* target, void* reference) override;
    // Terminates the client unless termination has already begun. The termination is not
    // synchronous, so stop() may run after this returns; tests that look at its effects call
    // IOKernel::waitQuiet() first.
    IOReturn clientClose() override
    {
        ++g_counts.closes;
        if (!isInactive())
            terminate();
        return kIOReturnSuccess;
    }
    // Counts the death, then leaves the rest to the base class. The tests expect a death to be
    // counted as a close too, so one dying connection adds one to both counters.
    IOReturn clientDied() override
    {
        ++g_counts.deaths;
        return IOUserClient::clientDied();
    }
    // Type 1 is the service's ring; other types go to the base class, and the tests expect
    // kIOReturnUnsupported from it for type 2.
    IOReturn clientMemoryForType(UInt32 type, IOOptionBits* options, IOMemoryDescriptor** memory) override
    {
        auto* service = OSDynamicCast(TestService, getProvider());
        if (type != 1 || !service)
            return IOUserClient::clientMemoryForType(type, options, memory);
        // The reference returned in *memory belongs to the caller. Without this retain, the
        // caller's release would use up the service's own reference and leave ring dangling.
        service->ring->retain();
        *memory = service->ring;
        return kIOReturnSuccess;
    }
    // Reached through termination, whichever way that began. Held task memory is given back here,
    // before the base class stops, so a client that goes away does not leave a descriptor
    // prepared.
    void stop(IOService* provider) override
    {
        ++g_counts.stops;
        dropHeld();
        IOUserClient::stop(provider);
    }

    // Task memory the kernel keeps after the call returned.
    IOMemoryDescriptor* held = nullptr;
    // Undoes what hold() set up: complete() balances its prepare(), then the reference goes. held
    // is non-null after hold() only if prepare() succeeded, so the two stay paired. The pointer is
    // cleared, so a second call does nothing.
    void dropHeld()
    {
        if (held) {
            held->complete();
            OSSafeReleaseNULL(held);
        }
    }

private:
    static IOReturn add(OSObject*, void*, IOExternalMethodArguments* args);
    static IOReturn echo(OSObject*, void*, IOExternalMethodArguments* args);
    static IOReturn frame(OSObject*, void*, IOExternalMethodArguments* args);
    static IOReturn whoCalls(OSObject*, void*, IOExternalMethodArguments* args);
    static IOReturn sum(OSObject*, void*, IOExternalMethodArguments* args);
    static IOReturn hold(OSObject* target, void*, IOExternalMethodArguments* args);
    static IOReturn slow(OSObject* target, void*, IOExternalMethodArguments* args);
    // Each row holds the function, the number of scalar inputs, the structure input size, the
    // number of scalar outputs and the structure output size. So {add, 2, 0, 1, 0} takes two
    // scalars and returns one. kIOUCVariableStructureSize leaves the size to the method, which
    // must then check it itself, as echo does. The row's position is its selector.
    static const IOExternalMethodDispatch s_methods[7];
};

// The client a service makes for type 1: refuses a task without administrator privilege.
class AdminUserClient : public TestUserClient {
    OSDeclareDefaultStructors(AdminUserClient);

public:
    bool initWithTask(task_t task, void* securityID, UInt32 type, OSDictionary* properties) override
    {
        // Checked before the base class sets anything up. The false result makes newUserClient
        // release the object and return kIOReturnBadArgument, so that is what the opener sees
        // instead of kIOReturnNotPrivileged.
        if (clientHasPrivilege(securityID, kIOClientPrivilegeAdministrator) != kIOReturnSuccess)
            return false;
        return TestUserClient::initWithTask(task, securityID, type, properties);
    }
};

// These definitions register the classes with the runtime. OSDynamicCast depends on them, and so
// does creating a client from the name "TestUserClient", as connections of type 2 do.
OSDefineMetaClassAndStructors(TestService, IOService)
OSDefineMetaClassAndStructors(TestUserClient, IOUserClient)
OSDefineMetaClassAndStructors(AdminUserClient, TestUserClient)

const IOExternalMethodDispatch TestUserClient::s_methods[7] = {
    {add, 2, 0, 1, 0},
    {echo, 0, kIOUCVariableStructureSize, 0, kIOUCVariableStructureSize},
    {frame, 0, 32, 0, 0},
    {whoCalls, 0, 0, 0, 8},
    {sum, 0, kIOUCVariableStructureSize, 1, 0},
    {hold, 2, 0, 0, 0},
    {slow, 0, 0, 0, 0},
};

// Type 2 takes the base class's path and type 1 makes the administrator's client; other types get
// a plain TestUserClient. On success the reference from new passes to the caller through *handler,
// which this function leaves unwritten when its own steps fail.
IOReturn TestService::newUserClient(task_t task, void* securityID, UInt32 type, OSDictionary* properties,
                                    IOUserClient** handler)
{
    if (type == 2)  // the platform's way: the class the property names
        return IOService::newUserClient(task, securityID, type, properties, handler);
    TestUserClient* client = type == 1 ? new AdminUserClient : new TestUserClient;
    if (!client->initWithTask(task, securityID, type, properties)) {
        client->release();
        return kIOReturnBadArgument;
    }
    // The client must be attached to its provider before it starts, and the || skips start() if
    // attach() fails. Both failures share one way out: detach, then drop the creation reference.
    if (!client->attach(this) || !client->start(this)) {
        client->detach(this);
        client->release();
        return kIOReturnUnsupported;
    }
    *handler = client;
    return kIOReturnSuccess;
}

IOReturn TestUserClient::externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                                        IOExternalMethodDispatch* dispatch, OSObject* target, void* reference)
{
    // A known selector picks its row, and the base class compares the arguments with that row
    // before it calls the function. A selector of 7 or more, such as 17 in the tests, keeps the
    // dispatch it came with. The const_cast is there because the parameter is not const.
    if (selector < 7)
        dispatch = const_cast<IOExternalMethodDispatch*>(&s_methods[selector]);
    return IOUserClient::externalMethod(selector, arguments, dispatch, target, reference);
}

IOReturn TestUserClient::add(OSObject*, void*, IOExternalMethodArguments* args)
{
    ++g_counts.ran[0];
    // Both inputs and the output slot can be used without a check because the table's row demands
    // exactly two scalars in and one out.
    args->scalarOutput[0] = args->scalarInput[0] + args->scalarInput[1];
    return kIOReturnSuccess;
}

IOReturn TestUserClient::echo(OSObject*, void*, IOExternalMethodArguments* args)
{
    ++g_counts.ran[1];
    // The table leaves both sizes open, so the method checks them. An input that arrives as a
    // descriptor has no inline bytes to copy, and a smaller output buffer would be overrun by the
    // memcpy below.
    if (args->structureInputDescriptor || args->structureOutputSize < args->structureInputSize)
        return kIOReturnBadArgument;
    std::memcpy(args->structureOutput, args->structureInput, args->structureInputSize);
    // On entry this is the room the caller offers, on return the bytes written: six for "hello"
    // with its terminator, although the test offers 64.
    args->structureOutputSize = args->structureInputSize;
    return kIOReturnSuccess;
}

// Does nothing but count. Its row fixes the input at 32 bytes, so the tests can send 28 or 33 and
// see from ran[2] that the call was refused earlier.
IOReturn TestUserClient::frame(OSObject*, void*, IOExternalMethodArguments*)
{
    ++g_counts.ran[2];
    return kIOReturnSuccess;
}

IOReturn TestUserClient::whoCalls(OSObject*, void*, IOExternalMethodArguments* args)
{
    ++g_counts.ran[3];
    // Widened to 64 bits so that the copy fills exactly the eight output bytes that the table's
    // row requires. current_task() has to be the calling task for the duration of the method.
    uint64_t uid = current_task()->uid();
    std::memcpy(args->structureOutput, &uid, sizeof uid);
    return kIOReturnSuccess;
}

IOReturn TestUserClient::sum(OSObject*, void*, IOExternalMethodArguments* args)
{
    // Adds up the input bytes whichever way they arrive, as an inline buffer or as a memory
    // descriptor, so the caller can tell from the total that the whole structure came through.
    ++g_counts.ran[4];
    std::vector<unsigned char> bytes;
    if (IOMemoryDescriptor* md = args->structureInputDescriptor) {
        // The two forms exclude each other. If a descriptor comes together with an inline pointer
        // or size, the method fails the call, and the test notices.
        if (args->structureInput || args->structureInputSize != 0)
            return kIOReturnInternalError;
        bytes.resize(md->getLength());
        if (md->readBytes(0, bytes.data(), bytes.size()) != bytes.size())
            return kIOReturnVMError;
    } else {
        auto* in = static_cast<const unsigned char*>(args->structureInput);
        bytes.assign(in, in + args->structureInputSize);
    }
    // The type of the starting value is the type of the running total, so uint64_t(0) keeps the
    // sum in 64 bits; a plain 0 would add in int.
    args->scalarOutput[0] = std::accumulate(bytes.begin(), bytes.end(), uint64_t(0));
    return kIOReturnSuccess;
}

// Takes an address and a length in the calling task and keeps a prepared descriptor of that range
// after the call has returned. The cast of target is unchecked, so the dispatch must pass the
// client itself.
IOReturn TestUserClient::hold(OSObject* target, void*, IOExternalMethodArguments* args)
{
    ++g_counts.ran[5];
    auto* client = static_cast<TestUserClient*>(target);
    // Lets go of an earlier range first; otherwise a second call would overwrite the pointer and
    // lose a descriptor that is still prepared.
    client->dropHeld();
    client->held = IOMemoryDescriptor::withAddressRange(args->scalarInput[0], args->scalarInput[1],
                                                        kIODirectionOut, current_task());
    if (!client->held)
        return kIOReturnNoResources;
    IOReturn result = client->held->prepare();
    // A descriptor that could not be prepared must not stay in held, because dropHeld() would call
    // complete() on it without a matching prepare().
    if (result != kIOReturnSuccess)
        OSSafeReleaseNULL(client->held);
    return result;
}

// Sleeps 100 ms of machine time and notes whether the client closed or stopped meanwhile.
IOReturn TestUserClient::slow(OSObject*, void*, IOExternalMethodArguments*)
{
    ++g_counts.ran[6];
    // The snapshot has to come before inSlowCall is set. The test waits for that flag before it
    // ends the connection, so a close or stop it causes cannot already be part of these starting
    // values.
    int closes = g_counts.closes, stops = g_counts.stops;
    g_counts.inSlowCall = true;
    IOSleep(100);
    // If either counter moved during the sleep, the connection was ended under a running call. The
    // result is stored before inSlowCall falls.
    g_counts.overtaken = closes != g_counts.closes || stops != g_counts.stops;
    g_counts.inSlowCall = false;
    return kIOReturnSuccess;
}

// The tests pass their own buffers as the task's memory, so the pointer's value serves as the
// address.
mach_vm_address_t at(const void* bytes)
{
    return reinterpret_cast<mach_vm_address_t>(bytes);
}

// Gives each test a registered service and one open connection of type 0 for user. Tests that need
// another client open it themselves, and must release it themselves as well.
class UserClients : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        g_counts.clear();
        service = new TestService;
        service->init();
        // Connections of type 2 depend on this property, as the platform takes the class to create
        // from it. Types 0 and 1 do not read it.
        service->setProperty(kIOUserClientClassKey, "TestUserClient");
        service->ring = IOBufferMemoryDescriptor::withCapacity(3 * 4096, kIODirectionIn);
        service->attach(IOKernel::resources());
        service->start(IOKernel::resources());
        service->registerService(kIOServiceSynchronous);
        ASSERT_EQ(Kernel::openUserClient(user, service, 0, &connection), kIOReturnSuccess);
    }

    void TearDown() override
    {
        // The result is ignored because several tests have already ended this connection by
        // killing the task. Closing does not give up the fixture's reference, so the release
        // follows separately.
        Kernel::closeUserClient(connection);
        connection->release();
        service->release();
        DeviceTest::TearDown();
    }

    // Makes one method call on the given client, or on the fixture's connection when through is
    // null. What came back is left in scalars and outputSize, which the next call overwrites, so
    // two threads must not be in here at once.
    IOReturn call(uint32_t selector, std::vector<uint64_t> in, uint32_t outCount = 0, const void* structIn = nullptr,
                  size_t structInSize = 0, void* structOut = nullptr, size_t structOutSize = 0,
                  IOUserClient* through = nullptr)
    {
        Kernel::MethodCall c;
        c.selector = selector;
        c.scalarInput = in.data();
        c.scalarInputCount = uint32_t(in.size());
        scalars.assign(outCount, 0);
        c.scalarOutput = scalars.data();
        c.scalarOutputCount = outCount;
        c.structureInput = at(structIn);
        c.structureInputSize = structInSize;
        c.structureOutput = at(structOut);
        c.structureOutputSize = structOutSize;
        IOReturn result = Kernel::callMethod(through ? through : connection, c);
        // The count is in and out: it went in as the room offered and now says how many values the
        // method gave. Trimming to it lets a test compare the whole vector.
        scalars.resize(c.scalarOutputCount);
        outputSize = c.structureOutputSize;
        return result;
    }

    TestService* service = nullptr;
    IOUserClient* connection = nullptr;
    std::vector<uint64_t> scalars;
    size_t outputSize = 0;
};

// Each row breaks a rule of the dispatch table or passes memory that cannot be used: 7 bytes of
// room where whoCalls needs 8, a null buffer with a non-zero size, or address 16, which is not
// readable.
TEST_F(UserClients, CallsThatDoNotFitTheTableNeverReachTheMethod)
{
    unsigned char frame[32] = {};
    unsigned char word[8] = {};
    struct Case {
        const char* what;
        uint32_t selector;
        std::vector<uint64_t> in;
        uint32_t outCount;
        const void* structIn;
        size_t structInSize;
        void* structOut;
        size_t structOutSize;
        IOReturn expected;
    } cases[] = {
        {"one scalar too few", 0, {1}, 1, nullptr, 0, nullptr, 0, kIOReturnBadArgument},
        {"one scalar too many", 0, {1, 2, 3}, 1, nullptr, 0, nullptr, 0, kIOReturnBadArgument},
        {"no room for the scalar output", 0, {1, 2}, 0, nullptr, 0, nullptr, 0, kIOReturnBadArgument},
        {"28-byte structure for 32", 2, {}, 0, frame, 28, nullptr, 0, kIOReturnBadArgument},
        {"33-byte structure for 32", 2, {}, 0, frame, 33, nullptr, 0, kIOReturnBadArgument},
        {"too short an output", 3, {}, 0, nullptr, 0, word, 7, kIOReturnBadArgument},
        {"null output", 3, {}, 0, nullptr, 0, nullptr, 8, kIOReturnBadArgument},
        {"null input", 2, {}, 0, nullptr, 32, nullptr, 0, kIOReturnBadArgument},
        {"unreadable input", 2, {}, 0, reinterpret_cast<void*>(16), 32, nullptr, 0, kIOReturnBadArgument},
        {"seventeen scalars", 0, std::vector<uint64_t>(17), 1, nullptr, 0, nullptr, 0, kIOReturnBadArgument},
        {"unknown selector", 17, {}, 0, nullptr, 0, nullptr, 0, kIOReturnUnsupported},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.selector, c.in, c.outCount, c.structIn, c.structInSize, c.structOut, c.structOutSize),
                  c.expected)
            << c.what;
    }
    // The return codes alone do not show whether a method ran before the error came back; the zero
    // counters do.
    for (auto& ran : g_counts.ran)
        EXPECT_EQ(ran, 0);
}

// Follows three calls from argument to result: 40 + 2 gives the single scalar 42, the 64 bytes
// offered to echo shrink to the 6 used, and whoCalls reports the uid of the user task, 501.
TEST_F(UserClients, MethodsRunAsTheCallerAndReturnActualOutputCounts)
{
    EXPECT_EQ(call(0, {40, 2}, 1), kIOReturnSuccess);
    EXPECT_EQ(scalars, std::vector<uint64_t>{42});

    const char hello[] = "hello";
    char echoed[64] = {};
    EXPECT_EQ(call(1, {}, 0, hello, sizeof hello, echoed, sizeof echoed), kIOReturnSuccess);
    EXPECT_EQ(outputSize, sizeof hello);
    EXPECT_STREQ(echoed, "hello");

    uint64_t uid = 0;
    EXPECT_EQ(call(3, {}, 0, nullptr, 0, &uid, sizeof uid), kIOReturnSuccess);
    EXPECT_EQ(uid, 501u);
    EXPECT_EQ(Kernel::connectionTask(connection), user);
}

TEST_F(UserClients, StructuresAboveTheInlineLimitArriveAsDescriptors)
{
    std::vector<unsigned char> small(kIOUCStructInlineMax, 1);
    // One byte over the limit is the smallest input that has to travel out of line. The bytes are
    // 2 here and 1 in the small buffer, so the expected totals differ clearly, and a lost byte
    // would show in either.
    std::vector<unsigned char> large(kIOUCStructInlineMax + 1, 2);
    EXPECT_EQ(call(4, {}, 1, small.data(), small.size()), kIOReturnSuccess);
    EXPECT_EQ(scalars[0], kIOUCStructInlineMax);
    EXPECT_EQ(call(4, {}, 1, large.data(), large.size()), kIOReturnSuccess);
    EXPECT_EQ(scalars[0], 2u * (kIOUCStructInlineMax + 1));
    // A large input that the task's memory does not hold is refused before the method.
    EXPECT_EQ(call(4, {}, 1, reinterpret_cast<void*>(4096), large.size()), kIOReturnBadArgument);
    EXPECT_EQ(g_counts.ran[4], 2);
}

TEST_F(UserClients, OnlyAnAdministratorOpensAPrivilegedClient)
{
    IOUserClient* refused = nullptr;
    EXPECT_EQ(Kernel::openUserClient(user, service, 1, &refused), kIOReturnBadArgument);
    EXPECT_EQ(refused, nullptr);
    task_t admin = task::createEmbedded(0, "admin");
    IOUserClient* accepted = nullptr;
    ASSERT_EQ(Kernel::openUserClient(admin, service, 1, &accepted), kIOReturnSuccess);
    EXPECT_EQ(Kernel::closeUserClient(accepted), kIOReturnSuccess);
    accepted->release();

    EXPECT_EQ(IOUserClient::clientHasPrivilege(admin, kIOClientPrivilegeAdministrator), kIOReturnSuccess);
    EXPECT_EQ(IOUserClient::clientHasPrivilege(user, kIOClientPrivilegeAdministrator), kIOReturnNotPrivileged);
    EXPECT_EQ(IOUserClient::clientHasPrivilege(user, kIOClientPrivilegeLocalUser), kIOReturnSuccess);
    // An address that is no task at all must be refused like a task without the privilege.
    int notATask = 0;
    EXPECT_EQ(IOUserClient::clientHasPrivilege(&notATask, kIOClientPrivilegeLocalUser), kIOReturnNotPrivileged);
    // The test still holds a reference, so the object outlives the kill. The privilege must go
    // with the task's life and not with its last reference.
    admin->kill();
    EXPECT_EQ(IOUserClient::clientHasPrivilege(admin, kIOClientPrivilegeAdministrator), kIOReturnNotPrivileged);
    admin->release();
}

// The explicit close of second makes closes 1. The kill then ends the fixture's connection, which
// makes closes 2 and deaths 1; a total of 3 would mean that second had been closed again.
TEST_F(UserClients, CloseReachesTheClientExactlyOnce)
{
    IOUserClient* second = nullptr;
    ASSERT_EQ(Kernel::openUserClient(user, service, 0, &second), kIOReturnSuccess);
    EXPECT_EQ(Kernel::closeUserClient(second), kIOReturnSuccess);
    EXPECT_EQ(Kernel::closeUserClient(second), kIOReturnNotOpen);
    EXPECT_EQ(call(0, {1, 2}, 1, nullptr, 0, nullptr, 0, second), kIOReturnNotOpen);
    user->kill();  // the other connection dies with its task; this one stays closed
    EXPECT_EQ(g_counts.closes, 2);
    EXPECT_EQ(g_counts.deaths, 1);
    IOKernel::waitQuiet();
    EXPECT_TRUE(second->isInactive());
    second->release();
}

TEST_F(UserClients, ATaskThatDiesClosesEachOfItsConnectionsOnce)
{
    IOUserClient* second = nullptr;
    ASSERT_EQ(Kernel::openUserClient(user, service, 0, &second), kIOReturnSuccess);
    mach_vm_address_t address = 0;
    mach_vm_size_t size = 0;
    // Taken before the mapping, so that the count can be seen to rise by one and to return to this
    // value when the task dies, without a call to unmapMemory.
    size_t views = sharedViews();
    ASSERT_EQ(Kernel::mapMemory(second, 1, kIOMapAnywhere, &address, &size), kIOReturnSuccess);
    EXPECT_EQ(sharedViews(), views + 1);
    user->kill();
    EXPECT_EQ(g_counts.deaths, 2);
    EXPECT_EQ(g_counts.closes, 2);
    EXPECT_EQ(Kernel::closeUserClient(second), kIOReturnNotOpen);
    EXPECT_EQ(call(0, {1, 2}, 1), kIOReturnNotOpen);
    EXPECT_EQ(sharedViews(), views);
    IOKernel::waitQuiet();
    EXPECT_TRUE(connection->isInactive());
    EXPECT_TRUE(second->isInactive());
    second->release();

    // The dead task's object still exists, but it can open nothing new. The close count stays at 2
    // afterwards.
    IOUserClient* late = nullptr;
    EXPECT_EQ(Kernel::openUserClient(user, service, 0, &late), kIOReturnNotPermitted);
    EXPECT_EQ(g_counts.closes, 2);
}

TEST_F(UserClients, ClientMemoryIsSharedThroughTheClientsMapping)
{
    mach_vm_address_t address = 0;
    mach_vm_size_t size = 0;
    ASSERT_EQ(Kernel::mapMemory(connection, 1, kIOMapAnywhere, &address, &size), kIOReturnSuccess);
    EXPECT_EQ(size, 3u * 4096);
    auto* kernel = static_cast<unsigned char*>(service->ring->getBytesNoCopy());
    auto* client = reinterpret_cast<unsigned char*>(address);
    EXPECT_NE(client, kernel);
    // Byte 8000 lies in the second of the three pages (4096 to 8191), so the check covers more
    // than the start of the mapping. The two addresses differ, yet a write through one shows in
    // the other.
    kernel[8000] = 77;
    EXPECT_EQ(client[8000], 77);
    EXPECT_EQ(Kernel::mapMemory(connection, 2, kIOMapAnywhere, &address, &size), kIOReturnUnsupported);
    size_t views = sharedViews();
    // Uses the saved client pointer, because the refused mapping of type 2 was also given address
    // to write to.
    EXPECT_EQ(Kernel::unmapMemory(connection, 1, reinterpret_cast<mach_vm_address_t>(client)), kIOReturnSuccess);
    EXPECT_EQ(sharedViews(), views - 1);
    EXPECT_EQ(Kernel::unmapMemory(connection, 1, reinterpret_cast<mach_vm_address_t>(client)), kIOReturnBadArgument);
}

TEST_F(UserClients, MemoryTheKernelHoldsOfAKilledTaskFailsCleanly)
{
    // Allocated on the heap so that the test can really free it while the descriptor is still
    // alive.
    auto* frame = new std::vector<unsigned char>(4 * 4096, 3);
    ASSERT_EQ(call(5, {at(frame->data()), frame->size()}), kIOReturnSuccess);
    auto* client = static_cast<TestUserClient*>(connection);
    // Kept in a local because the client sets its own pointer to null when it stops.
    IOMemoryDescriptor* held = client->held;
    ASSERT_NE(held, nullptr);
    held->retain();  // as a transfer in flight would, past the client's end
    unsigned char byte = 0;
    EXPECT_EQ(held->readBytes(100, &byte, 1), 1u);
    EXPECT_EQ(byte, 3);
    // The kill must come before the delete. From then on the descriptor has to report 0 bytes
    // moved instead of reaching into the freed buffer.
    user->kill();
    delete frame;  // the program's memory is gone; the kernel must not touch it
    EXPECT_EQ(held->readBytes(100, &byte, 1), 0u);
    EXPECT_EQ(held->writeBytes(100, &byte, 1), 0u);
    held->release();
    IOKernel::waitQuiet();  // the client's termination releases what it held
    EXPECT_EQ(client->held, nullptr);
}

TEST_F(UserClients, ThePlatformMakesTheClientThatTheServiceNames)
{
    IOUserClient* made = nullptr;
    ASSERT_EQ(Kernel::openUserClient(user, service, 2, &made), kIOReturnSuccess);
    EXPECT_NE(OSDynamicCast(TestUserClient, made), nullptr);
    EXPECT_EQ(made->getProvider(), service);
    Kernel::closeUserClient(made);
    made->release();
    // IOService exists but is not a user client class, so naming it must make the open fail.
    service->setProperty(kIOUserClientClassKey, "IOService");
    EXPECT_EQ(Kernel::openUserClient(user, service, 2, &made), kIOReturnUnsupported);
    service->terminate(kIOServiceSynchronous);
    EXPECT_EQ(Kernel::openUserClient(user, service, 0, &made), kIOReturnNoDevice);
    EXPECT_TRUE(connection->isInactive());  // the open connection's client went with its service
}

}  // namespace

// Both ends of a connection (the program's close, and the client's own termination) wait for a running call and
// refuse new ones.
TEST_F(UserClients, EndingAConnectionWaitsForItsRunningCallsAndRefusesNewOnes)
{
    // The end of the connection to try, and the error that a later call must get: a closed
    // connection is no longer open, while a terminated client is no longer attached to its
    // service.
    struct Case {
        const char* end;
        IOReturn later;
    };
    for (const Case& row : {Case{"close", kIOReturnNotOpen}, Case{"terminate", kIOReturnNotAttached}}) {
        g_counts.clear();
        IOUserClient* client = nullptr;
        ASSERT_EQ(Kernel::openUserClient(user, service, 0, &client), kIOReturnSuccess);
        // Starts as an error, so the success checked below can only have come from the call
        // itself.
        IOReturn slowResult = kIOReturnError;
        // As a thread of the machine that runs, this one holds the clock until it waits for the call to end, so
        // the call's sleep cannot finish before the end has begun.
        std::optional<Machine::Clock::ThreadScope> holdingTheClock(std::in_place);
        std::thread caller([&] { slowResult = call(6, {}, 0, nullptr, 0, nullptr, 0, client); });
        // Ending the connection before the method is inside its sleep would test nothing, so this
        // waits for the flag that slow() raises after its snapshot.
        while (!g_counts.inSlowCall)
            std::this_thread::yield();
        if (std::string(row.end) == "close")
            EXPECT_EQ(Kernel::closeUserClient(client), kIOReturnSuccess);
        else
            client->terminate(kIOServiceSynchronous);
        // Given back before join(), since a thread blocked there would go on holding the clock.
        holdingTheClock.reset();
        caller.join();
        EXPECT_EQ(slowResult, kIOReturnSuccess) << row.end;
        EXPECT_FALSE(g_counts.overtaken) << row.end;
        EXPECT_EQ(call(6, {}, 0, nullptr, 0, nullptr, 0, client), row.later) << row.end;
        // In the terminate case the connection itself has not been closed yet. In the close case
        // this is a repeat, and its result does not matter.
        Kernel::closeUserClient(client);
        client->release();
        IOKernel::waitQuiet();  // the closed client's own stop, before the next case counts
    }
}
