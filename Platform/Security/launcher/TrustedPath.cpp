// Walking a path from "/" by descriptor, never through a link, checking who may change each part.
#include "TrustedPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <vector>

namespace Security {
namespace {

// Opens or reads a file only after checking the folders that lead to it and the file itself.
// splitPath breaks the path up, openRootControlled goes down it one descriptor at a time, and
// readRootControlled reads from the descriptor that this yields. The checks look at what is
// already open rather than at a name, so renaming something in between cannot swap in an unchecked
// object.
bool isRootControlledFolder(const struct stat& status)
{
    bool othersMayChange = status.st_mode & (S_IWGRP | S_IWOTH);
    return S_ISDIR(status.st_mode) && status.st_uid == 0 && (!othersMayChange || (status.st_mode & S_ISVTX));
}

// Unlike for folders, the sticky bit excuses nothing: mode 0644 passes, 0664 does not.
bool isRootControlledFile(const struct stat& status)
{
    return S_ISREG(status.st_mode) && status.st_uid == 0 && !(status.st_mode & (S_IWGRP | S_IWOTH));
}

// The parts of an absolute path; false for a relative one, or one with "." or "..".
bool splitPath(const std::string& path, std::vector<std::string>& parts)
{
    if (path.empty() || path[0] != '/')
        return false;
    std::istringstream stream(path);
    for (std::string part; std::getline(stream, part, '/');) {
        if (part == "." || part == "..")
            return false;
        // Doubled and trailing slashes vanish: "/usr//share/" gives "usr" and "share". "/" alone
        // leaves no parts and is refused.
        if (!part.empty())
            parts.push_back(part);
    }
    return !parts.empty();
}

}  // namespace

int openRootControlled(const std::string& path, std::string& error)
{
    std::vector<std::string> parts;
    if (!splitPath(path, parts)) {
        error = path + ": not a plain absolute path";
        return -1;
    }
    int folder = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        error = "/ cannot be opened";
    std::string walked;
    // Each round checks the folder in hand before opening a part inside it. For "/usr/x" that is:
    // check "/", open "usr", check "/usr", open "x"; the file's own check follows the loop.
    for (size_t i = 0; folder >= 0 && i < parts.size(); ++i) {
        struct stat status {};
        if (fstat(folder, &status) != 0 || !isRootControlledFolder(status)) {
            error = (walked.empty() ? "/" : walked) + ": a folder someone other than root may change";
            close(folder);
            return -1;
        }
        walked += "/" + parts[i];
        bool last = i + 1 == parts.size();
        // O_NOFOLLOW guards only the final component of a path, which is why the parts are opened
        // singly. O_PATH is enough for the folders, as they serve only fstat and openat.
        int next = openat(folder, parts[i].c_str(), (last ? O_RDONLY : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC);
        close(folder);
        if (next < 0) {
            error = walked + ": missing, or a link";
            return -1;
        }
        folder = next;
    }
    struct stat status {};
    if (folder >= 0 && (fstat(folder, &status) != 0 || !isRootControlledFile(status))) {
        error = path + ": not a regular file of root's that only root may write";
        close(folder);
        return -1;
    }
    return folder;
}

bool readRootControlled(const std::string& path, size_t maximumSize, std::string& text, std::string& error)
{
    int fd = openRootControlled(path, error);
    if (fd < 0)
        return false;
    struct stat status {};
    // The size is tested before the buffer grows, so an oversized file costs no memory.
    bool read = fstat(fd, &status) == 0 && size_t(status.st_size) <= maximumSize;
    if (read) {
        text.resize(size_t(status.st_size));
        // A read that comes up short counts as failure; an empty file succeeds with empty text.
        read = ::read(fd, text.data(), text.size()) == ssize_t(text.size());
    }
    close(fd);
    if (!read)
        error = path + ": cannot be read, or larger than " + std::to_string(maximumSize) + " bytes";
    return read;
}

}  // namespace Security
