// A folder of the real user's alone, made safely even where another user could have made the path first.
#include <CoreFoundation/HL40PrivateFolder.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
