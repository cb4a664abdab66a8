// What root remembers of a person's proof and of the rights granted on it: for the same user and login session,
// five minutes; a grant as long as its authorization lives. Run as root: the records are root's alone.
#include "ProcessStart.h"
#include "ProofStore.h"
#include "TokenStore.h"

#include <Hl40Testing/OtherUser.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <string>

namespace {

using Hl40Testing::kNobody;
using Security::ProofStore;

// Runs `body` in a child whose real user is `uid` and effective user root, as a set-user-ID program of the
// package runs; what it returned, or -1.
int asPrivilegedCopyOf(uid_t uid, const std::function<int()>& body)
{
    pid_t child = fork();
    if (child == 0)
        _exit(setresuid(uid, 0, 0) == 0 ? body() : 100);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// This process's proof, as if given `age` seconds ago.
void ageProof(long age)
{
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    std::string session = std::to_string(getsid(0)) + "-" + std::to_string(Security::processStartTime(getsid(0)));
    std::ofstream("/run/hl40-authorization/" + std::to_string(getuid()) + "/proof-" + session, std::ios::trunc)
        << now.tv_sec - age << "\n";
}

TEST(ProofStore, AProofCountsForItsUserAndLoginSessionForFiveMinutes)
{
    ASSERT_EQ(getuid(), 0u) << "the records are root's";
    const uid_t other = 40000 + uid_t(getpid() % 20000);
    int failures = asPrivilegedCopyOf(kNobody, [other] {
        int failed = 0;
        // A session of its own, so that no earlier run's proof counts.
        if (setsid() < 0 || ProofStore::hasRecentProof())
            failed |= 1;
        std::string error;
        if (!ProofStore::rememberProof(error) || !ProofStore::hasRecentProof())
            failed |= 2;
        if (asPrivilegedCopyOf(kNobody, [] { return ProofStore::hasRecentProof() ? 0 : 1; }) != 0)
            failed |= 4;  // the same user's process in the same session
        if (asPrivilegedCopyOf(kNobody, [] { return setsid() > 0 && !ProofStore::hasRecentProof() ? 0 : 1; }) != 0)
            failed |= 8;  // another session
        if (asPrivilegedCopyOf(other, [] { return ProofStore::hasRecentProof() ? 1 : 0; }) != 0)
            failed |= 16;  // another user in the same session
        ageProof(ProofStore::kProofLifetimeSeconds - 5);
        if (!ProofStore::hasRecentProof())
            failed |= 32;
        ageProof(ProofStore::kProofLifetimeSeconds + 1);
        if (ProofStore::hasRecentProof())
            failed |= 64;
        return failed;
    });
    EXPECT_EQ(failures, 0);
}

TEST(ProofStore, AGrantLastsAsLongAsItsAuthorization)
{
    ASSERT_EQ(getuid(), 0u) << "the records are root's";
    int failures = asPrivilegedCopyOf(kNobody, [] {
        Security::Token token, later;
        std::string error;
        if (!Security::TokenStore::create(token, error) || !Security::TokenStore::create(later, error))
            return 1;
        int failed = 0;
        if (ProofStore::isGranted(token, "a.right") || !ProofStore::grant(token, "a.right", error) ||
            !ProofStore::isGranted(token, "a.right") || ProofStore::isGranted(token, "another.right") ||
            ProofStore::isGranted(later, "a.right"))
            failed |= 2;
        Security::TokenStore::destroy(token);
        if (!ProofStore::grant(later, "a.right", error) || ProofStore::isGranted(token, "a.right"))
            failed |= 4;  // the ended authorization's record went with the next grant
        Security::TokenStore::destroy(later);
        return failed;
    });
    EXPECT_EQ(failures, 0);
}

}  // namespace
