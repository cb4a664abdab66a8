// Root held in reserve: a set-user-ID root start becomes the person with root saved, and one thread takes root back
// for a while without the process's other threads.
#include "Machine/RootInReserve.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr uid_t kPerson = 65534;

// The effective user of one thread of this process, as the kernel shows it.
uid_t effectiveUserOf(pid_t thread)
{
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    unsigned real = 0, effective = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Uid:"))
            std::sscanf(line.c_str(), "Uid: %u %u", &real, &effective);
    }
    return uid_t(effective);
}

// In a child started as a set-user-ID root program starts (real user the person, effective root): what it saw, as
// a bit per check that failed.
int childChecks()
{
    if (setresgid(kPerson, kPerson, kPerson) != 0 || setresuid(kPerson, 0, 0) != 0)
        return 1;
    if (!keepRootInReserve() || geteuid() != kPerson || !holdsRootInReserve())
        return 2;
    std::atomic<pid_t> otherId{0};
    std::atomic<bool> done{false};
    std::thread other([&] {
        otherId = pid_t(syscall(SYS_gettid));
        while (!done)
            std::this_thread::yield();
    });
    while (!otherId)
        std::this_thread::yield();
    int failed = 0;
    {
        const RootForThisThread asRoot;
        if (!asRoot.ok() || geteuid() != 0 || getegid() != 0)
            failed |= 4;
        if (effectiveUserOf(otherId) != kPerson)
            failed |= 8;
    }
    if (geteuid() != kPerson || getegid() != kPerson || effectiveUserOf(otherId) != kPerson)
        failed |= 16;
    done = true;
    other.join();
    return failed;
}

}  // namespace

TEST(RootInReserve, OneThreadTakesRootBackForAWhileAndTheOthersStayThePerson)
{
    if (getuid() != 0)
        GTEST_SKIP() << "a set-user-ID start is played by root";
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer ends a forked child of a threaded process that starts a thread; the other builds run it.
    GTEST_SKIP() << "a forked child's threads are beyond the thread sanitizer";
#endif
    const pid_t child = fork();
    if (child == 0)
        _exit(childChecks());
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RootInReserve, AProcessWithoutRootToTakeBackIsNotRaised)
{
    const pid_t child = fork();
    if (child == 0) {
        if (getuid() == 0 && (setresgid(kPerson, kPerson, kPerson) != 0 || setresuid(kPerson, kPerson, kPerson) != 0))
            _exit(1);
        const RootForThisThread asRoot;
        _exit(!asRoot.ok() && !holdsRootInReserve() && geteuid() == getuid() ? 0 : 2);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
}
