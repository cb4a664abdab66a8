// A folder of the real user's alone, made safely even where another user could have made the path first.
#include <CoreFoundation/HL40PrivateFolder.h>

#include <Machine/Environment.h>
#include <Machine/RealUserFiles.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The login manager's runtime folder of the real user, when it is the user's own. Root makes it in a folder only
// root may change, so no other user can have made the name first.
std::string loginRuntimeFolder()
{
    std::string folder = "/run/user/" + std::to_string(getuid());
    Machine::RealUserFiles asUser;
    struct stat status {};
    bool own = asUser.ok() && lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == getuid() &&
               !(status.st_mode & 077);
    return own ? folder : "";
}

std::string temporaryFolder()
{
    return "/tmp/hl40-" + std::to_string(getuid());
}

std::string ensured(const std::string& folder, std::string& error)
{
    return HL40EnsurePrivateFolder(folder, error) ? folder : std::string();
}

}  // namespace

bool HL40EnsurePrivateFolder(const std::string& path, std::string& error)
{
    // A privileged process makes and checks its user's folder with its user's file rights: the parents are the
    // user's to change (a link put in place between two calls leads nowhere the user could not go), and what it
    // makes is the user's.
    Machine::RealUserFiles asUser;
    if (!asUser.ok() || (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)) {
        error = path + " cannot be made";
        return false;
    }
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != getuid() ||
        (status.st_mode & 077)) {
        error = path + " is not a folder of this user's alone";
        return false;
    }
    return true;
}

std::string HL40UserRuntimeFolder(std::string& error)
{
    std::string login = loginRuntimeFolder();
    return ensured(login.empty() ? temporaryFolder() : login + "/hl40", error);
}

std::string HL40RuntimeFolder(std::string& error)
{
    if (const char* runtime = Machine::userEnvironment("XDG_RUNTIME_DIR"))
        return ensured(runtime[0] == '/' ? std::string(runtime) + "/hl40" : temporaryFolder(), error);
    return Machine::isSecureExecution() ? HL40UserRuntimeFolder(error) : ensured(temporaryFolder(), error);
}
