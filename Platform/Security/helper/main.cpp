// hl40-authorization-helper: the set-user-ID root helper by which a process without privileges has a right granted
// to its authorization once its user has proved who they are. See PrivilegedLauncher.h for how it is called; every
// refusal is one line on standard error and its status.
#include "PasswordCheck.h"
#include "Refusal.h"

#include "HexText.h"
#include "PrivilegedLauncher.h"
#include "ProofStore.h"
#include "RightsFile.h"
#include "TokenStore.h"

#include <Security/Authorization.h>

#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

using namespace Security;

constexpr size_t kMaximumPassword = 4096;

[[noreturn]] void refuse(OSStatus status, const std::string& reason)
{
    Security::refuse(kAuthorizationHelperName, status, reason);
}

std::string user()
{
    return "user " + std::to_string(getuid());
}

Token liveForm(const char* form)
{
    Token token;
    if (!fromHexText(form, token.data(), token.size()) || !TokenStore::isLive(token))
        refuse(errAuthorizationInvalidRef, "the authorization is not a live one of " + user());
    return token;
}

void checkMayHold(const std::string& right)
{
    Verdict verdict = judgeRight(right);
    if (verdict == Verdict::Failed)
        refuse(errAuthorizationInternal, "the rights file cannot be read");
    if (verdict != Verdict::Granted)
        refuse(errAuthorizationDenied, user() + " may not hold the right " + right);
}

// What came on standard input up to its end, without one final newline; false when nothing came.
bool readPassword(std::string& password)
{
    password.assign(kMaximumPassword + 1, '\0');
    size_t got = 0;
    for (ssize_t now; got < password.size() && (now = read(STDIN_FILENO, &password[got], password.size() - got)) > 0;)
        got += size_t(now);
    if (got > kMaximumPassword)
        refuse(errAuthorizationDenied, "the password is longer than " + std::to_string(kMaximumPassword) + " bytes");
    password.resize(got);
    if (!password.empty() && password.back() == '\n')
        password.pop_back();
    return got > 0;
}

std::string userName()
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        refuse(errAuthorizationDenied, user() + " has no name to prove");
    return found->pw_name;
}

// The user proves who they are with the password, or has done so in this session within the last minutes.
void checkProof()
{
    std::string password, error;
    if (!readPassword(password)) {
        if (!ProofStore::hasRecentProof())
            refuse(errAuthorizationInteractionNotAllowed, user() + " has not proved who they are in this session");
        return;
    }
    bool proved = checkPassword(userName(), password, error);
    explicit_bzero(password.data(), password.size());
    if (!proved)
        refuse(errAuthorizationDenied, error);
    if (!ProofStore::rememberProof(error))
        refuse(errAuthorizationInternal, error);
}

}  // namespace

int main(int argc, char** argv)
{
    if (geteuid() != 0)
        refuse(errAuthorizationToolEnvironmentError, "not installed set-user-ID root");
    if (argc != 3)
        refuse(errAuthorizationInvalidSet, "usage: <authorization> <right>");
    Token token = liveForm(argv[1]);
    checkMayHold(argv[2]);
    checkProof();
    std::string error;
    if (!ProofStore::grant(token, argv[2], error))
        refuse(errAuthorizationInternal, error);
    report(errAuthorizationSuccess);
    return 0;
}
