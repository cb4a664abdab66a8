// Reading and replacing the person's files as the real user.
#include "StartingUserFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace StartingUserFiles {

namespace {

// Takes on the real user and group as the effective ones for its life (nothing to do when they are the same).
class AsRealUser {
public:
    AsRealUser() : m_uid(geteuid()), m_gid(getegid())
    {
        m_ok = (getegid() == getgid() || setegid(getgid()) == 0) && (geteuid() == getuid() || seteuid(getuid()) == 0);
    }
    ~AsRealUser()
    {
        if (geteuid() != m_uid && seteuid(m_uid) != 0)
            abort();  // a process stuck with the wrong rights must not go on
        if (getegid() != m_gid && setegid(m_gid) != 0)
            abort();
    }
    AsRealUser(const AsRealUser&) = delete;
    AsRealUser& operator=(const AsRealUser&) = delete;
    bool ok() const { return m_ok; }

private:
    uid_t m_uid;
    gid_t m_gid;
    bool m_ok = false;
};

bool writeAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += size_t(n);
    }
    return true;
}

}  // namespace

bool read(const std::string& path, std::vector<uint8_t>& bytes)
{
    AsRealUser user;
    if (!user.ok())
        return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    bytes.clear();
    uint8_t chunk[65536];
    while (ok) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return ok;
}

bool replace(const std::string& path, const std::vector<uint8_t>& bytes)
{
    AsRealUser user;
    if (!user.ok())
        return false;
    std::string temporary = path + ".XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, 0644) == 0 && writeAll(fd, bytes) && fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

}  // namespace StartingUserFiles
