// The user's runtime folder, where the agent launcher keeps its lock.
#include <LaunchServices/AgentLauncher.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace LaunchServices {
namespace {

// A folder made by this user, for this user alone, and not a link.
bool ensureOwnFolder(const std::string& path, std::string& error)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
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

}  // namespace

std::string runtimeFolder(std::string& error)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime && runtime[0] == '/' ? std::string(runtime) + "/hl40"
                                                      : "/tmp/hl40-" + std::to_string(getuid());
    return ensureOwnFolder(folder, error) ? folder : std::string();
}

}  // namespace LaunchServices
