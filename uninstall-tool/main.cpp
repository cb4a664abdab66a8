// hl40-uninstall-tool: the uninstaller's privileged worker. Standard input: the 32-byte external form of the
// caller's authorization, then a 4-byte native flag (non-zero: remove the users' package preferences too).
// Exit: 0 removed, 3 right refused, -1 bad input or relaunch failure; else the relaunched copy's status.
#include "CommandUsage.h"
#include "PackageRemoval.h"

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/HL40Install.h>
#include <Machine/RootInReserve.h>
#include <Security/Security.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* const kSelfRepair = "--self-repair";
const char* const kUninstallRight = "com.velnor.kdt.Hl40Uninstaller";
constexpr int kFailed = -1;
constexpr int kRefused = 3;

std::string ownExecutablePath()
{
    std::string path(1024, '\0');
    for (int attempt = 0; attempt < 2; attempt++) {
        const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0)
            return {};
        if (size_t(length) < path.size())
            return path.substr(0, size_t(length));
        path.resize(path.size() * 2);
    }
    return {};
}

bool readExactly(void* bytes, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const ssize_t now = read(STDIN_FILENO, static_cast<char*>(bytes) + got, size - got);
        if (now <= 0)
            return false;
        got += size_t(now);
    }
    return true;
}

// Judged by the platform on the caller's real user, never on the root rights this program may run with.
bool hasUninstallRight(AuthorizationRef authorization)
{
    AuthorizationItem item = {kUninstallRight, 0, nullptr, 0};
    AuthorizationRights rights = {1, &item};
    return AuthorizationCopyRights(authorization, &rights, nullptr,
                                   kAuthorizationFlagInteractionAllowed | kAuthorizationFlagExtendRights,
                                   nullptr) == errAuthorizationSuccess;
}

bool sameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The program at the path it was started by, opened once and only if that is the program running (the kernel's
// /proc/self/exe, by device and inode): a file put there since is refused, never changed. -1 then.
int openRunningProgram(const std::string& startedAs)
{
    const int fd = open(startedAs.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened {}, running {};
    if (fd >= 0 && fstat(fd, &opened) == 0 && stat("/proc/self/exe", &running) == 0 && sameFile(opened, running))
        return fd;
    std::fprintf(stderr, "hl40-uninstall-tool: %s is not the program running; it is left as it is\n",
                 startedAs.c_str());
    if (fd >= 0)
        close(fd);
    return -1;
}

// Makes the executable a set-user-ID root program that only its owner may change, so later runs need no relaunch;
// every change goes through the one descriptor.
bool makeSetUserIdRoot(const std::string& startedAs)
{
    const Machine::RootForThisThread asRoot;
    const int fd = openRunningProgram(startedAs);
    if (fd < 0)
        return false;
    struct stat info;
    const bool done = flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &info) == 0 &&
                      (info.st_uid == 0 || fchown(fd, 0, info.st_gid) == 0) &&
                      fchmod(fd, (info.st_mode & 07777 & ~mode_t(S_IWGRP | S_IWOTH)) | S_ISUID) == 0;
    close(fd);
    return done;
}

// Starts the executable with administrator rights, hands it the rest of the input, and returns its exit status.
int relaunch(AuthorizationRef authorization, const std::string& self)
{
    char argument[] = "--self-repair";
    char* arguments[] = {argument, nullptr};
    FILE* input = nullptr;
    const OSStatus started =
        AuthorizationExecuteWithPrivileges(authorization, self.c_str(), kAuthorizationFlagDefaults, arguments, &input);
    if (started != errAuthorizationSuccess)
        return started;
    char chunk[1024];
    ssize_t got = 0;
    while ((got = read(STDIN_FILENO, chunk, sizeof chunk)) > 0 && fwrite(chunk, 1, size_t(got), input) == size_t(got))
        ;
    fclose(input);
    int status = 0;
    if (wait(&status) < 0)
        return kFailed;
    return WIFEXITED(status) ? WEXITSTATUS(status) : kFailed;
}

std::string installRoot()
{
    CFStringRef root = HL40InstallRootCopyPath();
    char text[4096];
    const bool found = root && CFStringGetCString(root, text, sizeof(text), kCFStringEncodingUTF8);
    if (root)
        CFRelease(root);
    return found ? text : std::string();
}

// The path this copy was started by: pkexec and the platform pass the absolute path they started.
std::string startedAs(const char* first, const std::string& self)
{
    return first && first[0] == '/' ? std::string(first) : self;
}

int run(int argc, char** argv)
{
    const std::string self = ownExecutablePath();
    if (self.empty())
        return kFailed;
    AuthorizationRef authorization = nullptr;
    if (argc == 2 && strcmp(argv[1], kSelfRepair) == 0) {
        if (AuthorizationCopyPrivilegedReference(&authorization, kAuthorizationFlagDefaults) != errAuthorizationSuccess)
            return kFailed;
        if (!hasUninstallRight(authorization))
            return kRefused;
        if (!makeSetUserIdRoot(startedAs(argv[0], self)))
            return kFailed;
    } else {
        AuthorizationExternalForm form;
        if (!readExactly(form.bytes, sizeof form.bytes)) {
            std::fprintf(stderr, "hl40-uninstall-tool: standard input holds no authorization (the %zu bytes of its "
                                 "external form come first)\n", sizeof form.bytes);
            return kFailed;
        }
        if (AuthorizationCreateFromExternalForm(&form, &authorization) != errAuthorizationSuccess)
            return kFailed;
        if (geteuid() != 0 && !Machine::holdsRootInReserve())
            return relaunch(authorization, self);
        if (!hasUninstallRight(authorization))
            return kRefused;
    }
    int32_t removeUserSettings = 0;
    if (!readExactly(&removeUserSettings, sizeof removeUserSettings))
        return kFailed;
    const std::string root = installRoot();
    if (root.empty())
        return kFailed;
    // The tool's one act as root; it read its input and asked for its right as the person.
    const Machine::RootForThisThread asRoot;
    removePackage(root, removeUserSettings != 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Set-user-ID root, it acts as the person who started it but for the removal and its own repair.
    if (!Machine::keepRootInReserve())
        return kFailed;
    const CommandUsage usage(argv[0], "[--self-repair] < authorization and flag\n"
        "  Reads the caller's 32-byte external authorization, then a 4-byte native flag (non-zero: remove the\n"
        "  users' package preferences too), and removes the package; --self-repair is its own privileged copy.");
    if (CommandUsage::asked(argc, argv))
        return usage.help();
    if (argc > 2 || (argc == 2 && strcmp(argv[1], kSelfRepair) != 0))
        return usage.wrong();
    return run(argc, argv);
}
