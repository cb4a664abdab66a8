// A folder of the real user's alone, made safely even where another user could have made the path first.
#include <CoreFoundation/HL40PrivateFolder.h>

#include <Machine/Environment.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The session's runtime folder: the environment's outside secure execution, else the system's for this user.
std::string sessionRuntimeFolder()
{
    if (const char* runtime = Machine::userEnvironment("XDG_RUNTIME_DIR"))
        return runtime[0] == '/' ? runtime : "";
    if (!Machine::isSecureExecution())
        return {};
    std::string folder = "/run/user/" + std::to_string(getuid());
    struct stat status {};
    bool own = lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == getuid() &&
               !(status.st_mode & 077);
    return own ? folder : "";
}

}  // namespace

bool HL40EnsurePrivateFolder(const std::string& path, std::string& error)
{
    if (mkdir(path.c_str(), 0700) == 0) {
        // A set-user-ID root program makes its user's folders as root: hand them to the user.
        if (geteuid() != getuid())
            (void)lchown(path.c_str(), getuid(), gid_t(-1));
    } else if (errno != EEXIST) {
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

std::string HL40RuntimeFolder(std::string& error)
{
    std::string session = sessionRuntimeFolder();
    std::string folder = session.empty() ? "/tmp/hl40-" + std::to_string(getuid()) : session + "/hl40";
    return HL40EnsurePrivateFolder(folder, error) ? folder : std::string();
}
