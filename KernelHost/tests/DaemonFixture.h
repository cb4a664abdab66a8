// Tests of the kernel host daemon: the daemon runs as its own process on the real clock, and each program is a
// child process of the test that reaches it through the user-space IOKit. Every wait is bounded, and TearDown
// ends every process the test started. The test process itself never makes an IOKit call, so its children start
// with a clean user-space IOKit.
#pragma once

#include <Hl40Testing/OtherUser.h>
#include <gtest/gtest.h>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KernelHostTest {

class DaemonTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts kernelhostd with these boxes and waits until it serves its socket.
    void startDaemon(const std::string& boxes = "standard");
    // The same as `user`: its socket and boxes in a folder of that user's that everyone may enter, the program
    // and libraries laid where that user reaches them.
    void startDaemonAs(uid_t user, const std::string& boxes = "standard");
    void killDaemon(int signal);
    const std::string& socketPath() const { return m_socket; }

    // A program: `body` runs in a child process whose IOKit reaches the daemon; its return value is the exit
    // status. `ready()` inside the body tells the test that the program reached its point of interest.
    struct Program {
        pid_t pid = -1;
        int readyPipe = -1;
    };
    Program startProgram(const std::function<int()>& body);
    // Waits until the program says it is ready; false when it ended first or took too long.
    bool waitReady(const Program& program);
    // Its exit status, or -1 (killed by a signal, or ended by the test after too long).
    int waitExit(Program& program);
    int run(const std::function<int()>& body);
    static void ready();

    // A raw connection to the daemon's socket, for messages no well-behaved program sends.
    int connectRaw() const;
    // True when the daemon closes a raw connection within the bound (reads until the end of the stream).
    static bool closedByPeer(int fd);

    void launchDaemon(const std::string& program, const std::string& boxes, const std::string& boxDir, uid_t user,
                      const std::string& libraries);
    void waitForSocket();

    // The kernelhostd program and the folder of the test's socket and boxes.
    std::string m_directory;
    std::string m_socket;
    pid_t m_daemon = -1;
    std::vector<Program> m_programs;
    std::unique_ptr<Hl40Testing::SharedFolder> m_reachable;
};

// What a program commonly does: the first service of the class, opened for itself.
int openFirst(const char* className, unsigned int* connect, unsigned int type = 0);

}  // namespace KernelHostTest
