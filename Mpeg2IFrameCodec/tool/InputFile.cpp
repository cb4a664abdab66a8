// Sequential reading of an input file.
#include "InputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mpeg2i {

// Holds one descriptor for a single front-to-back pass over a regular file. Open must succeed
// before Read, which has no offset of its own: the kernel's file position carries over, so
// successive calls yield successive pieces. A descriptor that Open rejects as not regular stays in
// m_fd until destruction closes it.
InputFile::~InputFile()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool InputFile::Open(const std::string& path, std::string* error)
{
    m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        *error = path + ": not a regular file";
        return false;
    }
    m_size = static_cast<size_t>(status.st_size);
    posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

bool InputFile::Read(uint8_t* buffer, size_t bytes, size_t* got)
{
    *got = 0;
    while (*got < bytes) {
        ssize_t n = read(m_fd, buffer + *got, bytes - *got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // End of file still counts as success; the caller learns of it from *got being below
        // `bytes`, or 0.
        if (n == 0)
            break;
        *got += static_cast<size_t>(n);
    }
    return true;
}

} // namespace mpeg2i
