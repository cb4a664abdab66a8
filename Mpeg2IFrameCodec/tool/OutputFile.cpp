// Whole-frame writes to a command's output file.
#include "OutputFile.h"

#include "Mpeg2iCommand.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mpeg2i {

OutputFile::~OutputFile()
{
    if (m_fd >= 0)
        close(m_fd);
    if (!m_complete && !m_path.empty())
        RemovePartialOutput(m_path);
}

bool OutputFile::Open(const std::string& path, std::string* error)
{
    m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    m_path = path;
    return true;
}

bool OutputFile::Write(const uint8_t* data, size_t bytes)
{
    // One call takes the whole frame; only a pipe or a signal makes it come back short.
    while (bytes > 0) {
        ssize_t n = write(m_fd, data, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

bool OutputFile::Close()
{
    int fd = m_fd;
    m_fd = -1;
    m_complete = close(fd) == 0;
    return m_complete;
}

} // namespace mpeg2i
