// Taking the caller's user back in a program pkexec started, before anything else of the program runs.
#include "PkexecStart.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace Security {
namespace {

bool s_startedByPkexec = false;

bool parseUser(const char* text, uid_t& user)
{
    char* end = nullptr;
    errno = 0;
    unsigned long value = text ? std::strtoul(text, &end, 10) : 0;
    if (!text || !*text || *end || errno || value >= uid_t(-1))
        return false;
    user = uid_t(value);
    return true;
}

// The caller's groups and every group id; the caller's real and effective user, root kept as the saved user alone
// (for the act that needs it, `Machine::RootForThisThread`). The environment stays as pkexec left it: the package
// finds the person's home by their user id, and the toolkit reads nothing of the person's.
bool becomeCaller(uid_t user)
{
    const passwd* entry = getpwuid(user);
    if (!entry)
        return false;
    gid_t group = entry->pw_gid;
    return initgroups(entry->pw_name, group) == 0 && setresgid(group, group, group) == 0 &&
           setresuid(user, user, 0) == 0;
}

// The real user of process `pid` and the file its program was started from.
struct ProcessImage {
    uid_t user = uid_t(-1);
    struct stat program {};
    bool known = false;
};

ProcessImage imageOf(pid_t pid)
{
    ProcessImage image;
    const std::string folder = "/proc/" + std::to_string(pid);
    std::ifstream status(folder + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Uid:")) {
            std::istringstream ids(line.substr(4));
            image.known = bool(ids >> image.user);
        }
    }
    if (stat((folder + "/exe").c_str(), &image.program) != 0)
        image.program = {};
    return image;
}

bool isPkexec(const struct stat& program)
{
    struct stat pkexec {};
    return stat(kPkexecPath, &pkexec) == 0 && program.st_dev == pkexec.st_dev && program.st_ino == pkexec.st_ino;
}

// pkexec runs the program in its own process, whose parent is the caller it names in PKEXEC_UID; a root process
// that something else started (a root shell that kept a user's environment) may carry the variable too.
bool startedByPkexecFor(uid_t caller)
{
    const ProcessImage parent = imageOf(getppid());
    return parent.known && (parent.user == caller || isPkexec(parent.program));
}

// Only root can start a process whose real user is root: PKEXEC_UID is then pkexec's word, not the user's, as long as
// pkexec started it.
__attribute__((constructor)) void takeCallerBack()
{
    uid_t caller = 0;
    if (getuid() != 0 || geteuid() != 0 || !parseUser(std::getenv("PKEXEC_UID"), caller) ||
        !startedByPkexecFor(caller))
        return;
    if (caller != 0 && !becomeCaller(caller)) {
        std::fprintf(stderr, "Security: the caller's user %u cannot be taken back\n", unsigned(caller));
        _exit(127);  // running as root where the program takes the caller for its real user would be worse
    }
    s_startedByPkexec = true;
}

}  // namespace

bool wasStartedByPkexec()
{
    return s_startedByPkexec;
}

bool isRoot()
{
    return s_startedByPkexec || (getuid() == 0 && geteuid() == 0);
}

std::vector<std::string> pkexecCommand(const std::string& path, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {kPkexecPath, "--disable-internal-agent", path};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

}  // namespace Security
