// hl40-privileged-launcher: the set-user-ID root helper by which Authorization Services start a program of the
// package's own install with root's rights for an administrator who is not root: only the programs of its table,
// each with its one argument, for an authorization that holds the program's right. See PrivilegedLauncher.h for
// how it is called; every refusal is one line on standard error and its status, and nothing runs.
#include "InstallReceipt.h"
#include "Refusal.h"
#include "ToolTable.h"

#include "HexText.h"
#include "PrivilegedLauncher.h"
#include "RightGrant.h"
#include "RightsFile.h"
#include "TokenStore.h"

#include <Security/Authorization.h>

#include <Machine/TrustedPath.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace Security;

constexpr char kInstalledAt[] = "/usr/libexec/";

[[noreturn]] void refuse(OSStatus status, const std::string& reason)
{
    Security::refuse(kPrivilegedLauncherName, status, reason);
}

// The root this launcher was installed under: its own path, as the kernel knows it, without "usr/libexec/...".
std::string installRoot()
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string suffix = std::string(kInstalledAt) + kPrivilegedLauncherName;
    std::string self(path, size_t(std::max<ssize_t>(length, 0)));
    if (self.size() <= suffix.size() || self.compare(self.size() - suffix.size(), suffix.size(), suffix) != 0)
        return {};
    std::string root = self.substr(0, self.size() - suffix.size());
    return root.empty() ? "/" : root;
}

// A file the X server's client library reads for the display's key: passed on only as the real user's own
// plain file, so that it cannot name a file only root may read.
bool isUsersOwnFile(const char* path)
{
    struct stat status {};
    return path && path[0] == '/' && lstat(path, &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_uid == getuid();
}

// The fixed set the tool gets: a system search path, the language and display, and the authorization.
std::vector<std::string> safeEnvironment(const std::string& form)
{
    std::vector<std::string> environment{"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                         std::string(kAuthorizationVariable) + "=" + form};
    for (const char* name : {"DISPLAY", "LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "TERM"}) {
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    }
    if (isUsersOwnFile(std::getenv("XAUTHORITY")))
        environment.push_back(std::string("XAUTHORITY=") + std::getenv("XAUTHORITY"));
    return environment;
}

// Looked up among the real user's own tokens only; the launcher holds it from here, and the tool after it.
Token checkForm(const char* form)
{
    Token token;
    if (!fromHexText(form, token.data(), token.size()))
        refuse(errAuthorizationInvalidRef, "the authorization is not an external form");
    if (!TokenStore::join(token))
        refuse(errAuthorizationInvalidRef, "the authorization is not a live one of user " + std::to_string(getuid()));
    return token;
}

// The program's entry in the table of those the package runs with root's rights, with the one argument it takes.
PrivilegedTool findTool(const std::string& root, const std::string& path, int argumentCount, char** arguments)
{
    PrivilegedTool tool;
    bool unreadable = false;
    std::string error;
    if (!findPrivilegedTool(root, path, tool, unreadable, error))
        refuse(unreadable ? errAuthorizationInternal : errAuthorizationToolExecuteFailure, error);
    if (argumentCount != 1 || tool.argument != arguments[0])
        refuse(errAuthorizationToolExecuteFailure,
               path + " is started with the one argument \"" + tool.argument + "\"");
    return tool;
}

// The user may hold the right by the rights file, and the authorization holds it: granted once the user proved who
// they are, or now on a proof of this session.
void checkRight(const Token& token, const std::string& right)
{
    Verdict verdict = judgeRight(right);
    if (verdict == Verdict::Failed)
        refuse(errAuthorizationInternal, "the rights file cannot be read");
    if (verdict != Verdict::Granted)
        refuse(errAuthorizationDenied, "user " + std::to_string(getuid()) + " may not hold the right " + right);
    OSStatus status =
        getuid() == 0 ? errAuthorizationSuccess : grantWithProof(token, right, kAuthorizationFlagDefaults);
    if (status != errAuthorizationSuccess)
        refuse(status, "the authorization does not hold the right " + right);
}

// The tool, opened where only root can have put it; refused unless the install's receipt lists it.
int openTool(const std::string& root, const std::string& path)
{
    std::string error;
    if (!isListedInReceipt(root, path, error))
        refuse(errAuthorizationToolExecuteFailure, error);
    int tool = Machine::openRootControlled(path, error);
    if (tool < 0)
        refuse(errAuthorizationToolExecuteFailure, error);
    struct stat status {};
    if (fstat(tool, &status) != 0 || !(status.st_mode & S_IXUSR))
        refuse(errAuthorizationToolExecuteFailure, path + ": not executable");
    return tool;
}

}  // namespace

int main(int argc, char** argv)
{
    if (geteuid() != 0)
        refuse(errAuthorizationToolEnvironmentError, "not installed set-user-ID root");
    if (argc < 3)
        refuse(errAuthorizationToolExecuteFailure, "usage: <authorization> <tool> [arguments...]");
    Token token = checkForm(argv[1]);
    std::string root = installRoot();
    if (root.empty())
        refuse(errAuthorizationToolEnvironmentError, "not installed in usr/libexec of an install root");
    PrivilegedTool privileged = findTool(root, argv[2], argc - 3, argv + 3);
    checkRight(token, privileged.right);
    int tool = openTool(root, argv[2]);
    std::vector<std::string> environment = safeEnvironment(argv[1]);
    std::vector<char*> variables;
    for (std::string& variable : environment)
        variables.push_back(variable.data());
    variables.push_back(nullptr);
    // Nothing of the launcher's but the tool's standard streams and its status reaches the tool.
    close_range(kLauncherStatusDescriptor + 1, ~0u, CLOSE_RANGE_CLOEXEC);
    if (fcntl(kLauncherStatusDescriptor, F_SETFD, FD_CLOEXEC) == 0)
        report(errAuthorizationSuccess);
    execveat(tool, "", argv + 2, variables.data(), AT_EMPTY_PATH);
    refuse(errAuthorizationToolExecuteFailure, std::string(argv[2]) + " cannot be started");
}
