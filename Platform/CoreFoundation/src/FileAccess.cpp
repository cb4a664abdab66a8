// Whole-file reads, atomic file replacement and folder locks.
#include "FileAccess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CF {

namespace {

// Goes on after a partial write: if the first call takes 4 of 10 bytes, the next starts at offset
// 4 with 6 left.
bool writeAll(int fd, const std::string& contents)
{
    size_t done = 0;
    while (done < contents.size()) {
        ssize_t written = ::write(fd, contents.data() + done, contents.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as a failure too, or the loop could spin forever.
        if (written <= 0)
            return false;
        done += size_t(written);
    }
    return true;
}

}  // namespace

ReadResult readWholeFile(const std::string& path, std::string& contents)
{
    // Cleared first, so a missing file leaves an empty string and not the caller's earlier text.
    // After a failed read it may hold the part read so far, so check the result before using it.
    contents.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return ReadResult::Failed;
        }
        if (got == 0)
            break;
        contents.append(buffer, size_t(got));
    }
    ::close(fd);
    return ReadResult::Read;
}

bool makeFolders(const std::string& folder, mode_t mode)
{
    // Makes one level per slash, parents first: "/a/b/c" tries "/a", "/a/b", then "/a/b/c". The
    // search starts at 1 to skip the root slash, and npos makes the last part the whole path.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

bool replaceFileAtomically(const std::string& folder, const std::string& name, const std::string& contents,
                           mode_t mode, std::string& error)
{
    // In the target's own folder, because rename replaces a file atomically only within one file
    // system. mkostemp fills in the X's in place, so the string then holds the real name.
    std::string temporary = folder + "/." + name + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot create a file in ") + folder + ": " + std::strerror(errno);
        return false;
    }
    // mkostemp creates the file for its owner only, hence the fchmod. The flush comes before the
    // rename, or a crash could leave the new name on unwritten data.
    bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, contents) && ::fsync(fd) == 0;
    // Taken before close, which may overwrite the errno of the step that failed.
    int savedErrno = errno;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), (folder + "/" + name).c_str()) != 0) {
        int failure = written ? errno : savedErrno;
        error = "cannot write " + folder + "/" + name + ": " + std::strerror(failure);
        ::unlink(temporary.c_str());
        errno = failure;  // for callers that map it to their own codes
        return false;
    }
    // The rename itself must reach the disk too.
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

FolderLock::FolderLock(const std::string& folder) : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    // A wait interrupted by a signal is retried. Another error sets the descriptor to -1, which
    // ends the loop and makes held() false, so callers must check held() before they rely on the
    // lock.
    while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
}

FolderLock::~FolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);  // releases the lock
}

}  // namespace CF
