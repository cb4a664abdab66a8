// The remote transport end to end: this test process runs the kernel with the test services and serves it on a
// socket; each program is this same binary started again in a role of its own (--program=<role>), so that it is a
// process of its own that reaches the kernel only through the socket.
#include "IOKitLibTestSupport.h"

#include <IOKitLib/Remote.h>
#include <KernelHost/KernelHostServer.h>
#include <Machine/Log.h>

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kBound{20};
constexpr uint32_t kTestMessage = 0xE0001234;
constexpr uint64_t kHeldLength = 64 * 1024;
// Where two programs of different users each keep a page of their own, at the same address: one that the address
// and thread sanitizers leave to programs too.
constexpr uintptr_t kPageAddress = 0x567000000000;
// The set-user-ID program a test installs beside its socket.
constexpr const char* kSetUserIdName = "set-user-id-page";

// ---- The programs -------------------------------------------------------------------------------------------

io_connect_t openRemoteService()
{
    io_iterator_t services = IO_OBJECT_NULL;
    IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching("IOKitLibTestService"), &services);
    io_service_t service = IOIteratorNext(services);
    IOObjectRelease(services);
    io_connect_t connect = IO_OBJECT_NULL;
    if (!service || IOServiceOpen(service, mach_task_self(), TestMachine::kPlain, &connect) != kIOReturnSuccess)
        return IO_OBJECT_NULL;
    IOObjectRelease(service);
    return connect;
}

void tellReady()
{
    ssize_t written = write(STDOUT_FILENO, "r", 1);
    (void)written;
}

// Scalars and structures of every size cross with their exact counts; sizes beyond the inline limit go by
// address through the program's memory.
int structuresProgram()
{
    io_connect_t connect = openRemoteService();
    uint64_t sum[1] = {0};
    uint64_t addends[2] = {40, 2};
    uint32_t count = 1;
    if (!connect ||
        IOConnectCallScalarMethod(connect, TestMachine::kAdd, addends, 2, sum, &count) != kIOReturnSuccess ||
        count != 1 || sum[0] != 42)
        return 1;
    for (size_t size : {size_t(16), size_t(4096), size_t(4097), size_t(65536), size_t(3) << 20}) {
        std::vector<uint8_t> in(size);
        for (size_t i = 0; i < size; ++i)
            in[i] = uint8_t(i * 7 + size);
        std::vector<uint8_t> out(size + 8, 0xEE);
        size_t outSize = out.size();
        if (IOConnectCallStructMethod(connect, TestMachine::kCopy, in.data(), size, out.data(), &outSize) !=
                kIOReturnSuccess ||
            outSize != size || !std::equal(in.begin(), in.end(), out.begin()) || out[size] != 0xEE)
            return 2;
    }
    uint8_t shortInput[15] = {};
    uint8_t output[16];
    size_t outputSize = sizeof(output);
    if (IOConnectCallStructMethod(connect, TestMachine::kReverse16, shortInput, sizeof(shortInput), output,
                                  &outputSize) != kIOReturnBadArgument)
        return 3;
    return IOServiceClose(connect) == kIOReturnSuccess ? 0 : 4;
}

// Maps the service's shared memory: it sees what the kernel wrote there, and the kernel sees what it writes.
int mapProgram()
{
    io_connect_t connect = openRemoteService();
    mach_vm_address_t address = 0;
    mach_vm_size_t size = 0;
    if (!connect || IOConnectMapMemory(connect, TestMachine::kSharedMemoryType, mach_task_self(), &address, &size,
                                       kIOMapAnywhere) != kIOReturnSuccess ||
        size != TestMachine::kSharedMemorySize)
        return 1;
    auto* bytes = reinterpret_cast<uint8_t*>(address);
    if (bytes[100] != 0xA5 || bytes[TestMachine::kSharedMemorySize - 1] != 0xA5)
        return 2;
    std::memcpy(bytes, "from the program", 17);
    if (IOConnectUnmapMemory(connect, TestMachine::kSharedMemoryType, mach_task_self(), address) != kIOReturnSuccess)
        return 3;
    return 0;
}

// Has the kernel hold a range of its memory, then waits to be killed.
int holdProgram()
{
    static std::vector<uint8_t> held(kHeldLength, 0x3C);
    io_connect_t connect = openRemoteService();
    uint64_t range[2] = {reinterpret_cast<uintptr_t>(held.data()), held.size()};
    if (!connect ||
        IOConnectCallScalarMethod(connect, TestMachine::kHold, range, 2, nullptr, nullptr) != kIOReturnSuccess)
        return 1;
    tellReady();
    pause();
    return 0;
}

// The kernel binds a range to the program's own mappings: a page the program only reads, or one it no longer
// maps, cannot be taken for the device to write into; a writable one can.
int holdByMappingProgram()
{
    io_connect_t connect = openRemoteService();
    constexpr size_t kPage = 4096;
    void* readOnly = mmap(nullptr, kPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    void* writable = mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    auto hold = [&](void* address) {
        uint64_t range[2] = {reinterpret_cast<uintptr_t>(address), kPage};
        return IOConnectCallScalarMethod(connect, TestMachine::kHold, range, 2, nullptr, nullptr);
    };
    if (!connect || readOnly == MAP_FAILED || writable == MAP_FAILED)
        return 1;
    if (hold(readOnly) != kIOReturnVMError || hold(writable) != kIOReturnSuccess)
        return 2;
    munmap(writable, kPage);
    return hold(writable) == kIOReturnVMError ? 0 : 3;
}

// Becomes `uid` and keeps kHeldLength bytes of `fill` at kPageAddress, held by the kernel; null when it could not.
uint8_t* holdOwnPage(uid_t uid, uint8_t fill, io_connect_t& connect)
{
    if (setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)
        return nullptr;
    void* page = mmap(reinterpret_cast<void*>(kPageAddress), kHeldLength, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    connect = openRemoteService();
    if (page != reinterpret_cast<void*>(kPageAddress) || !connect)
        return nullptr;
    std::memset(page, fill, kHeldLength);
    uint64_t range[2] = {kPageAddress, kHeldLength};
    if (IOConnectCallScalarMethod(connect, TestMachine::kHold, range, 2, nullptr, nullptr) != kIOReturnSuccess)
        return nullptr;
    return static_cast<uint8_t*>(page);
}

// Nobody's page, held until SIGUSR1; then it says whether anything but itself changed the page.
int nobodysPageProgram()
{
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, SIGUSR1);
    sigprocmask(SIG_BLOCK, &wake, nullptr);
    io_connect_t connect = IO_OBJECT_NULL;
    uint8_t* page = holdOwnPage(65534, 0x3C, connect);
    if (!page)
        return 1;
    tellReady();
    int signal = 0;
    sigwait(&wake, &signal);
    return std::count(page, page + kHeldLength, 0x3C) == ptrdiff_t(kHeldLength) ? 0 : 2;
}

// Holds nobody's page, leaves its connection to a child, and execs the set-user-ID program installed beside the
// socket, which keeps a page of its own at the same address: the process that connected lives on as that program.
// On SIGUSR1 to the group, the child has the kernel hold that address again and says whether it could ("y"/"n").
// Dumpable, as a program that never had rights is, so that it sends its memory file.
int execSetUserIdProgram()
{
    const char* socket = std::getenv(IOKitLib::Remote::kSocketVariable);
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, SIGUSR1);
    sigprocmask(SIG_BLOCK, &wake, nullptr);
    setpgid(0, 0);
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
        return 126;
    prctl(PR_SET_DUMPABLE, 1);
    io_connect_t connect = IO_OBJECT_NULL;
    if (!socket || !holdOwnPage(65534, 0x3C, connect))
        return 1;
    if (fork() == 0) {
        // Ends with the set-user-ID program, which the test kills.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int signal = 0;
        sigwait(&wake, &signal);
        uint64_t range[2] = {kPageAddress, kHeldLength};
        bool held = IOConnectCallScalarMethod(connect, TestMachine::kHold, range, 2, nullptr, nullptr) ==
                    kIOReturnSuccess;
        ssize_t written = write(STDOUT_FILENO, held ? "y" : "n", 1);
        (void)written;
        pause();
        _exit(0);
    }
    const std::string program = std::filesystem::path(socket).parent_path() / kSetUserIdName;
    const std::string address = std::to_string(kPageAddress);
    const std::string length = std::to_string(kHeldLength);
    execl(program.c_str(), program.c_str(), address.c_str(), length.c_str(), nullptr);
    return 2;
}

// Another user names the same address, for the kernel to read and to write: it reaches its own page alone.
int anotherUsersPageProgram()
{
    io_connect_t connect = IO_OBJECT_NULL;
    uint8_t* page = holdOwnPage(65533, 0x5A, connect);
    if (!page)
        return 1;
    std::vector<uint8_t> input(kHeldLength, 0x77);
    size_t outputSize = kHeldLength;
    if (IOConnectCallStructMethod(connect, TestMachine::kCopy, input.data(), input.size(), page, &outputSize) !=
            kIOReturnSuccess ||
        outputSize != kHeldLength || std::count(page, page + kHeldLength, 0x77) != ptrdiff_t(kHeldLength))
        return 2;
    tellReady();
    pause();
    return 0;
}

// One thread sleeps in a call while another's calls go on: the second opens the gate the first waits at.
int concurrentCallsProgram()
{
    io_connect_t connect = openRemoteService();
    if (!connect)
        return 1;
    kern_return_t waited = kIOReturnError;
    std::thread waiter([&] {
        waited = IOConnectCallScalarMethod(connect, TestMachine::kWaitAtGate, nullptr, 0, nullptr, nullptr);
    });
    uint64_t released = 0;
    for (int tries = 0; tries < 5000 && released == 0; ++tries) {
        uint32_t count = 1;
        if (IOConnectCallScalarMethod(connect, TestMachine::kOpenGate, nullptr, 0, &released, &count) !=
            kIOReturnSuccess)
            break;
        if (released == 0)
            usleep(1000);
    }
    waiter.join();
    return released == 1 && waited == kIOReturnSuccess ? 0 : 2;
}

// Waits on its run loop for the service's message.
int interestProgram()
{
    io_iterator_t services = IO_OBJECT_NULL;
    IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching("IOKitLibTestService"), &services);
    io_service_t service = IOIteratorNext(services);
    IONotificationPortRef port = IONotificationPortCreate(kIOMasterPortDefault);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(port), kCFRunLoopDefaultMode);
    static uint64_t argument = 0;
    io_object_t notification = IO_OBJECT_NULL;
    if (IOServiceAddInterestNotification(
            port, service, kIOGeneralInterest,
            [](void*, io_service_t, uint32_t type, void* value) {
                if (type == kTestMessage)
                    argument = reinterpret_cast<uintptr_t>(value);
            },
            nullptr, &notification) != kIOReturnSuccess)
        return 1;
    tellReady();
    for (int i = 0; i < 400 && argument == 0; ++i)
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, true);
    IOObjectRelease(notification);
    IONotificationPortDestroy(port);
    IOObjectRelease(service);
    IOObjectRelease(services);
    return argument == 77 ? 0 : 2;
}

// The same as another user: its memory file is the administrator's then, so its memory travels on the socket.
int structuresAsNobodyProgram()
{
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
        return 126;
    return structuresProgram();
}

// Asks for the test's services wherever the environment points; the test watches whom it connected to.
int askForServicesProgram()
{
    io_iterator_t services = IO_OBJECT_NULL;
    if (IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching("IOKitLibTestService"), &services) ==
        kIOReturnSuccess)
        IOObjectRelease(services);
    return 0;
}

// A set-user-ID root program of a user without rights: it takes no kernel host from its user's environment.
int setUserIdProgram()
{
    if (setresgid(65534, 0, 0) != 0 || setresuid(65534, 0, 0) != 0)
        return 126;
    return IOKitLib::Remote::configuredSocketPath() ? 1 : 0;
}

int runProgram(const std::string& role)
{
    const std::map<std::string, int (*)()> programs = {{"structures", structuresProgram},
                                                        {"structures-as-nobody", structuresAsNobodyProgram},
                                                        {"map", mapProgram},
                                                        {"hold", holdProgram},
                                                        {"hold-by-mapping", holdByMappingProgram},
                                                        {"nobodys-page", nobodysPageProgram},
                                                        {"another-users-page", anotherUsersPageProgram},
                                                        {"exec-set-user-id", execSetUserIdProgram},
                                                        {"concurrent-calls", concurrentCallsProgram},
                                                        {"interest", interestProgram},
                                                        {"ask-for-services", askForServicesProgram},
                                                        {"set-user-id", setUserIdProgram}};
    auto found = programs.find(role);
    return found == programs.end() ? 127 : found->second();
}

// ---- The tests ----------------------------------------------------------------------------------------------

class RemoteTest : public IOKitLibTest {
protected:
    void SetUp() override
    {
        IOKitLibTest::SetUp();
        TestMachine::publish("remote");
        char folder[] = "/tmp/hl40-remote-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        chmod(folder, 0755);
        m_directory = folder;
        std::string error;
        m_server = KernelHostTransport::KernelHostServer::listen(m_directory + "/socket", error);
        ASSERT_NE(m_server, nullptr) << error;
        m_serving = std::thread([this] { m_server->run(); });
    }

    void TearDown() override
    {
        for (Program& program : m_programs)
            if (program.pid > 0) {
                kill(program.pid, SIGKILL);
                finish(program);
            }
        m_server->stop();
        m_serving.join();
        m_server.reset();
        std::filesystem::remove_all(m_directory);
        IOKitLibTest::TearDown();
    }

    struct Program {
        pid_t pid = -1;
        int output = -1;  // what the program writes: "r" when it is ready
    };

    // The program reaches the kernel host at `socket`, by default the test's.
    Program start(const std::string& role, std::string socket = {})
    {
        int pipeEnds[2];
        EXPECT_EQ(pipe(pipeEnds), 0);
        if (socket.empty())
            socket = m_directory + "/socket";
        std::string argument = "--program=" + role;
        Program program;
        program.pid = fork();
        if (program.pid == 0) {
            dup2(pipeEnds[1], STDOUT_FILENO);
            setenv(IOKitLib::Remote::kSocketVariable, socket.c_str(), 1);
            execl("/proc/self/exe", "iokitlib_remote_tests", argument.c_str(), nullptr);
            _exit(127);
        }
        close(pipeEnds[1]);
        program.output = pipeEnds[0];
        m_programs.push_back(program);
        return m_programs.back();
    }

    bool waitReady(const Program& program) { return nextOutput(program) == 'r'; }

    // The next byte the program writes; 0 when none comes in time.
    char nextOutput(const Program& program)
    {
        pollfd watched{program.output, POLLIN, 0};
        char byte = 0;
        if (poll(&watched, 1, int(std::chrono::milliseconds(kBound).count())) != 1 ||
            read(program.output, &byte, 1) != 1)
            return 0;
        return byte;
    }

    // The program's exit status; -1 when it was killed or overstayed.
    int finish(Program program)
    {
        auto deadline = Clock::now() + kBound;
        int status = 0;
        while (waitpid(program.pid, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(program.pid, SIGKILL);
                waitpid(program.pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        close(program.output);
        for (Program& known : m_programs)
            if (known.pid == program.pid)
                known.pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    int run(const std::string& role) { return finish(start(role)); }

    static bool eventually(const std::function<bool()>& done)
    {
        for (auto deadline = Clock::now() + kBound; !done() && Clock::now() < deadline;)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return done();
    }

    std::string m_directory;
    std::unique_ptr<KernelHostTransport::KernelHostServer> m_server;
    std::thread m_serving;
    std::vector<Program> m_programs;
};

TEST_F(RemoteTest, CallsCarryScalarsAndStructuresOfEverySize)
{
    EXPECT_EQ(run("structures"), 0);
    EXPECT_EQ(TestMachine::counts("remote").clientCloses, 1);
    if (geteuid() == 0) {
        EXPECT_EQ(run("structures-as-nobody"), 0);
    }
}

// A socket another user made: a root program connects to nothing there, and a set-user-ID program (real user
// nobody) does not even take the path from its user's environment.
TEST_F(RemoteTest, ProgramsWithRightsConnectToNoSocketOfAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "no other user to be";
    const std::string path = m_directory + "/nobodys.socket";
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(finish(start("ask-for-services", path)), 0);
    EXPECT_EQ(finish(start("set-user-id", path)), 0);
    EXPECT_LT(accept(listener, nullptr, nullptr), 0) << "a program connected to nobody's socket";
    close(listener);
    EXPECT_EQ(TestMachine::counts("remote").clientCloses, 0);
}

TEST_F(RemoteTest, MappedMemoryIsSharedWithTheKernel)
{
    std::memset(TestMachine::sharedBytes("remote"), 0xA5, TestMachine::kSharedMemorySize);
    EXPECT_EQ(run("map"), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(TestMachine::sharedBytes("remote")), "from the program");
}

TEST_F(RemoteTest, KernelReadsAProgramsMemoryUntilItsDeath)
{
    Program holder = start("hold");
    ASSERT_TRUE(waitReady(holder));
    std::vector<uint8_t> bytes(kHeldLength);
    ASSERT_EQ(TestMachine::readHeld("remote", bytes.data(), bytes.size()), kHeldLength);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0x3C), ptrdiff_t(kHeldLength));

    kill(holder.pid, SIGKILL);
    finish(holder);
    EXPECT_TRUE(eventually([] { return TestMachine::counts("remote").clientDeaths == 1; }));
    EXPECT_EQ(TestMachine::counts("remote").clientCloses, 1);
    EXPECT_EQ(TestMachine::readHeld("remote", bytes.data(), bytes.size()), 0u);
}

// Two programs of different users keep pages at the same address: each call reads and writes only the memory
// of the program that made it, never another connection's.
TEST_F(RemoteTest, TheKernelReachesOnlyTheMemoryOfTheProgramThatCalls)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "no other users to be";
    Program nobody = start("nobodys-page");
    ASSERT_TRUE(waitReady(nobody));
    std::vector<uint8_t> bytes(kHeldLength);
    ASSERT_EQ(TestMachine::readHeld("remote", bytes.data(), bytes.size()), kHeldLength);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0x3C), ptrdiff_t(kHeldLength));

    Program other = start("another-users-page");
    ASSERT_TRUE(waitReady(other));
    ASSERT_EQ(TestMachine::readHeld("remote", bytes.data(), bytes.size()), kHeldLength);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0x3C), 0) << "the kernel read nobody's page for another user";
    kill(nobody.pid, SIGUSR1);
    EXPECT_EQ(finish(nobody), 0) << "another user's call reached nobody's page";
}

// The process that connected execs a set-user-ID program while its child keeps the connection: the kernel reaches
// none of that program's memory, though the process and the connection live on.
TEST_F(RemoteTest, TheKernelReachesNoMemoryOfAProgramThatExecs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a set-user-ID program needs root to install it and another user to start it";
    const std::string program = m_directory + "/" + kSetUserIdName;
    std::filesystem::copy_file(HL40_SET_USER_ID_PAGE, program);
    ASSERT_EQ(chmod(program.c_str(), 04755), 0);
    Program execer = start("exec-set-user-id");
    ASSERT_TRUE(waitReady(execer));
    kill(-execer.pid, SIGUSR1);
    EXPECT_EQ(nextOutput(execer), 'n') << "the kernel took the set-user-ID program's memory for the connection";
    std::vector<uint8_t> bytes(kHeldLength);
    TestMachine::readHeld("remote", bytes.data(), bytes.size());
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0x5A), 0) << "the kernel read the set-user-ID program's page";
    EXPECT_EQ(TestMachine::counts("remote").clientDeaths, 0) << "the connection was to stay open";
}

TEST_F(RemoteTest, AMethodThatSleepsHoldsUpOnlyItsCaller)
{
    EXPECT_EQ(run("concurrent-calls"), 0);
}

TEST_F(RemoteTest, KernelBindsRangesToTheProgramsOwnMappings)
{
    EXPECT_EQ(run("hold-by-mapping"), 0);
}

TEST_F(RemoteTest, InterestMessagesReachTheProgramsRunLoop)
{
    Program listener = start("interest");
    ASSERT_TRUE(waitReady(listener));
    TestMachine::message("remote", kTestMessage, 77);
    EXPECT_EQ(finish(listener), 0);
}

TEST_F(RemoteTest, ProgramThatStopsReadingNeverBlocksTheKernel)
{
    Machine::Log::Capture log;
    Program listener = start("interest");
    ASSERT_TRUE(waitReady(listener));
    kill(listener.pid, SIGSTOP);
    // Messages that differ, so the kernel's own queue cannot merge them, and a few at a time, so that it does not
    // drop them either: they reach the connection until its queue is full.
    uint64_t argument = 0;
    EXPECT_TRUE(eventually([&] {
        for (int i = 0; i < 32; ++i)
            TestMachine::message("remote", kTestMessage + 1, ++argument);
        return log.contains("does not read its notifications");
    }));
    kill(listener.pid, SIGKILL);
    finish(listener);
    EXPECT_EQ(run("structures"), 0);
}

}  // namespace

int main(int argc, char** argv)
{
    constexpr const char* kRole = "--program=";
    if (argc == 2 && std::strncmp(argv[1], kRole, std::strlen(kRole)) == 0)
        return runProgram(argv[1] + std::strlen(kRole));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
