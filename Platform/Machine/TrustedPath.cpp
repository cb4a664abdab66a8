// Walking a path from "/" by descriptor, never through a link, checking who may change each part.
#include "Machine/TrustedPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <vector>

namespace Machine {
namespace {

bool othersMayWrite(const struct stat& status)
{
    return status.st_mode & (S_IWGRP | S_IWOTH);
}

bool isRootControlledPassage(const struct stat& status)
{
    // The sticky bit lets a folder such as /tmp (mode 1777) pass: others may add entries there,
    // but not rename or remove root's. What they add is theirs, so it fails the owner check when
    // its turn comes.
    return S_ISDIR(status.st_mode) && status.st_uid == 0 && (!othersMayWrite(status) || (status.st_mode & S_ISVTX));
}

bool isRootControlledFile(const struct stat& status)
{
    return S_ISREG(status.st_mode) && status.st_uid == 0 && !othersMayWrite(status);
}

bool isRootControlledListing(const struct stat& status)
{
    // Stricter than a passage: in a sticky folder others could still add entries that a caller
    // listing it would pick up.
    return S_ISDIR(status.st_mode) && status.st_uid == 0 && !othersMayWrite(status);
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
        // Leading, doubled and trailing slashes give empty parts, so "/usr//lib/" becomes usr,
        // lib; "/" alone leaves none and is refused.
        if (!part.empty())
            parts.push_back(part);
    }
    return !parts.empty();
}

// Opens the path's last part with `lastFlags` after checking every folder on the way; the caller judges the last.
int walk(const std::string& path, int lastFlags, std::string& error)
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
    for (size_t i = 0; folder >= 0 && i < parts.size(); ++i) {
        struct stat status {};
        // Judging the open descriptor, not the path, ensures that the folder checked is the very
        // one the next openat looks in.
        if (fstat(folder, &status) != 0 || !isRootControlledPassage(status)) {
            error = (walked.empty() ? "/" : walked) + ": a folder someone other than root may change";
            close(folder);
            return -1;
        }
        walked += "/" + parts[i];
        bool last = i + 1 == parts.size();
        // O_NOFOLLOW guards only the final component of a path, hence one part per call. For
        // "/etc/a.conf", etc is opened with O_PATH and checked on the next round, then a.conf is
        // opened with `lastFlags` and returned unjudged.
        int next = openat(folder, parts[i].c_str(), (last ? lastFlags : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC);
        close(folder);
        if (next < 0) {
            error = walked + ": missing, or a link";
            return -1;
        }
        folder = next;
    }
    return folder;
}

// The descriptor when what it opened passes `judge`, else -1 (closed) with `error` set.
int judged(int fd, bool (*judge)(const struct stat&), const std::string& error, std::string& errorOut)
{
    struct stat status {};
    // A negative descriptor passes straight through, which keeps the more precise error that walk
    // set.
    if (fd >= 0 && (fstat(fd, &status) != 0 || !judge(status))) {
        errorOut = error;
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int openRootControlled(const std::string& path, std::string& error)
{
    return judged(walk(path, O_RDONLY, error), isRootControlledFile,
                  path + ": not a regular file of root's that only root may write", error);
}

int openRootControlledFolder(const std::string& path, std::string& error)
{
    // O_RDONLY, unlike the O_PATH used along the way, gives a descriptor whose entries can be
    // read; the caller closes it.
    return judged(walk(path, O_RDONLY | O_DIRECTORY, error), isRootControlledListing,
                  path + ": not a folder of root's that only root may change", error);
}

bool isRootControlledFolder(const std::string& path)
{
    std::string error;
    int fd = openRootControlledFolder(path, error);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool readRootControlled(const std::string& path, size_t maximumSize, std::string& text, std::string& error)
{
    int fd = openRootControlled(path, error);
    if (fd < 0)
        return false;
    struct stat status {};
    // The limit is checked before the resize, so an oversized file never causes a large
    // allocation; a file of exactly `maximumSize` bytes passes.
    bool read = fstat(fd, &status) == 0 && size_t(status.st_size) <= maximumSize;
    if (read) {
        text.resize(size_t(status.st_size));
        // A short read, as when the file shrank after fstat, counts as failure, and `text` is then
        // already altered. An empty file succeeds with empty text.
        read = ::read(fd, text.data(), text.size()) == ssize_t(text.size());
    }
    close(fd);
    if (!read)
        error = path + ": cannot be read, or larger than " + std::to_string(maximumSize) + " bytes";
    return read;
}

}  // namespace Machine
