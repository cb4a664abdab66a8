// Taking the caller's user back in a program pkexec started, before anything else of the program runs.
#include "PkexecStart.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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

// The caller's groups and real ids; root stays the effective and saved user. pkexec names root's home and name in
// the environment: the person's come back, as a set-user-ID program has them (the package's libraries ignore them
// in secure execution; the toolkit's file panels, which act as the person, start in the person's home).
bool becomeCaller(uid_t user)
{
    const passwd* entry = getpwuid(user);
    if (!entry)
        return false;
    gid_t group = entry->pw_gid;
    return initgroups(entry->pw_name, group) == 0 && setresgid(group, group, group) == 0 &&
           setresuid(user, 0, 0) == 0 && setenv("HOME", entry->pw_dir, 1) == 0 &&
           setenv("USER", entry->pw_name, 1) == 0 && setenv("LOGNAME", entry->pw_name, 1) == 0;
}

// Only root can start a process whose real user is root: PKEXEC_UID is then pkexec's word, not the user's.
__attribute__((constructor)) void takeCallerBack()
{
    uid_t caller = 0;
    if (getuid() != 0 || geteuid() != 0 || !parseUser(std::getenv("PKEXEC_UID"), caller))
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
