// The daemon and its programs as processes of a test.
#include "DaemonFixture.h"

#include <IOKit/IOKitLib.h>
#include <IOKitLib/Remote.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace KernelHostTest {

namespace {

using Clock = std::chrono::steady_clock;
// Only a guard against a hang, never a verdict on speed: a program that boots its machine and talks to the daemon
// took more than 20 s beside a busy process per processor (load 40 on 8), so the guard is far beyond that.
constexpr std::chrono::seconds kBound{120};

// Set only in a forked program, to the write end of its pipe; in the test process it stays -1.
int t_readyPipe = -1;

// Waits for a child without blocking forever; kills it when it overstays.
int reap(pid_t pid)
{
    auto deadline = Clock::now() + kBound;
    int status = 0;
    // With WNOHANG, 0 means the child is still running. A normal exit gives its status, so exit(2)
    // gives 2; death by a signal gives -1, as does overstaying.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

void DaemonTest::SetUp()
{
    // A writable array, because mkdtemp replaces the X's in place.
    char folder[] = "/tmp/hl40-daemon-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_directory = folder;
    // Programs that run as another user reach the socket through it.
    chmod(folder, 0755);
    m_socket = m_directory + "/kernel-host.socket";
    // The children inherit it and reach the daemon.
    setenv(IOKitLib::Remote::kSocketVariable, m_socket.c_str(), 1);
}

void DaemonTest::TearDown()
{
    for (Program& program : m_programs) {
        // waitExit() leaves -1 here for programs already reaped. Passing that to kill() would
        // signal every process the test may reach.
        if (program.pid > 0) {
            kill(program.pid, SIGKILL);
            reap(program.pid);
        }
        if (program.readyPipe >= 0)
            close(program.readyPipe);
    }
    if (m_daemon > 0) {
        // This also checks the exit status, so a test that leaves its daemon running still
        // verifies a clean end on SIGTERM.
        killDaemon(SIGTERM);
    }
    unsetenv(IOKitLib::Remote::kSocketVariable);
    std::filesystem::remove_all(m_directory);
}

void DaemonTest::startDaemon(const std::string& boxes)
{
    launchDaemon(KERNELHOSTD_PATH, boxes, m_directory, getuid(), {});
}

void DaemonTest::startDaemonAs(uid_t user, const std::string& boxes)
{
    const std::filesystem::path program = KERNELHOSTD_PATH;
    m_reachable = std::make_unique<Hl40Testing::SharedFolder>("hl40-daemon");
    const std::string daemon = m_reachable->lay(program, "bin/kernelhostd");
    // The libraries are found beside the program's folder: for /b/bin/kernelhostd that is /b/lib.
    // The copy keeps the same bin and lib layout.
    const std::string libraries = m_reachable->lay(program.parent_path().parent_path() / "lib", "lib");
    const std::string folder = m_directory + "/user-" + std::to_string(user);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // The daemon creates its socket here after giving up its privileges, so the folder must belong
    // to that user.
    ASSERT_EQ(chown(folder.c_str(), user, user), 0);
    m_socket = folder + "/kernel-host.socket";
    // Replaces the path SetUp() exported; programs forked later inherit this one.
    setenv(IOKitLib::Remote::kSocketVariable, m_socket.c_str(), 1);
    launchDaemon(daemon, boxes, folder, user, libraries);
}

void DaemonTest::launchDaemon(const std::string& program, const std::string& boxes, const std::string& boxDir,
                              uid_t user, const std::string& libraries)
{
    m_daemon = fork();
    if (m_daemon == 0) {
        // Set after the fork, so the test process and its later programs don't see these values.
        setenv("HL40_BOXES", boxes.c_str(), 1);
        setenv("HL40_BOX_DIR", boxDir.c_str(), 1);
        if (!libraries.empty())
            setenv("LD_LIBRARY_PATH", libraries.c_str(), 1);
        // Groups go first and the user last, since a process that has given up root can no longer
        // change its groups.
        if (user == getuid() ||
            (setgroups(0, nullptr) == 0 && setresgid(user, user, user) == 0 && setresuid(user, user, user) == 0))
            execl(program.c_str(), "kernelhostd", nullptr);
        // Reached when dropping privileges or the exec failed. _exit keeps the child from running
        // the test process's exit handlers.
        _exit(127);
    }
    waitForSocket();
}

void DaemonTest::waitForSocket()
{
    auto deadline = Clock::now() + kBound;
    while (Clock::now() < deadline) {
        // Tries a real connection, because a socket's file exists from bind on but refuses
        // connections until the daemon listens.
        int fd = connectRaw();
        if (fd >= 0) {
            close(fd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "the daemon did not start serving " << m_socket;
}

void DaemonTest::killDaemon(int signal)
{
    kill(m_daemon, signal);
    // SIGKILL can't be handled, so reap() gives -1; any other signal must lead to an orderly exit
    // with 0.
    EXPECT_EQ(reap(m_daemon), signal == SIGKILL ? -1 : 0);
    // Keeps TearDown() from signalling the old pid and lets one test start several daemons in
    // turn.
    m_daemon = -1;
}

DaemonTest::Program DaemonTest::startProgram(const std::function<int()>& body)
{
    int pipeEnds[2];
    EXPECT_EQ(pipe(pipeEnds), 0);
    Program program;
    program.pid = fork();
    if (program.pid == 0) {
        close(pipeEnds[0]);
        t_readyPipe = pipeEnds[1];
        // The body's result becomes the exit status, and the child never returns into the test
        // framework or the fixture's TearDown().
        _exit(body());
    }
    // With the parent's write end closed, a program that ends without calling ready() closes the
    // pipe, which wakes waitReady(). Programs forked later don't inherit that end either.
    close(pipeEnds[1]);
    program.readyPipe = pipeEnds[0];
    // The list holds a copy for TearDown(), so waitExit() has to clear the pid in both.
    m_programs.push_back(program);
    return program;
}

void DaemonTest::ready()
{
    char byte = 1;
    ssize_t written = write(t_readyPipe, &byte, 1);
    (void)written;
}

bool DaemonTest::waitReady(const Program& program)
{
    pollfd watched{program.readyPipe, POLLIN, 0};
    char byte = 0;
    // poll() also returns 1 on a hangup, so the read decides: one byte means ready, 0 bytes means
    // the program ended first.
    return poll(&watched, 1, int(std::chrono::milliseconds(kBound).count())) == 1 &&
           read(program.readyPipe, &byte, 1) == 1;
}

int DaemonTest::waitExit(Program& program)
{
    int status = reap(program.pid);
    for (Program& known : m_programs)
        if (known.pid == program.pid)
            known.pid = -1;
    program.pid = -1;
    return status;
}

int DaemonTest::run(const std::function<int()>& body)
{
    Program program = startProgram(body);
    return waitExit(program);
}

int DaemonTest::connectRaw() const
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and its last byte is never written, so the path stays terminated.
    std::strncpy(address.sun_path, m_socket.c_str(), sizeof(address.sun_path) - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        // Failure is returned, not asserted, since waitForSocket() expects refusals while the
        // daemon starts. On success the caller closes the descriptor.
        return -1;
    }
    return fd;
}

bool DaemonTest::closedByPeer(int fd)
{
    auto deadline = Clock::now() + kBound;
    char buffer[4096];
    while (Clock::now() < deadline) {
        pollfd watched{fd, POLLIN, 0};
        // Waits in slices of 100 ms so that the deadline is looked at even when nothing arrives.
        if (poll(&watched, 1, 100) != 1)
            continue;
        ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
        // An error counts as closed too: a peer that closes with unread data gives a reset instead
        // of an end of stream. Replies before that are read and dropped.
        if (got <= 0)
            return true;
    }
    return false;
}

int openFirst(const char* className, unsigned int* connect, unsigned int type)
{
    io_iterator_t services = IO_OBJECT_NULL;
    // A failed lookup and an empty result both give kIOReturnNotFound, so callers can tell a
    // missing service from one that refuses to open.
    if (IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching(className), &services) != kIOReturnSuccess)
        return kIOReturnNotFound;
    io_service_t service = IOIteratorNext(services);
    IOObjectRelease(services);
    if (!service)
        return kIOReturnNotFound;
    kern_return_t result = IOServiceOpen(service, mach_task_self(), type, connect);
    IOObjectRelease(service);
    return result;
}

}  // namespace KernelHostTest
