// Read-only mapping of an input file.
#include "InputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mpeg2i {

InputFile::~InputFile()
{
    if (m_data != nullptr)
        munmap(m_data, m_size);
}

bool InputFile::Open(const std::string& path, std::string* error)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        *error = path + ": not a regular file";
        close(fd);
        return false;
    }
    m_size = static_cast<size_t>(status.st_size);
    if (m_size > 0) {
        void* mapping = mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapping == MAP_FAILED) {
            *error = path + ": " + std::strerror(errno);
            close(fd);
            m_size = 0;
            return false;
        }
        m_data = static_cast<uint8_t*>(mapping);
    }
    close(fd);
    return true;
}

void InputFile::Prefault(size_t offset, size_t bytes) const
{
    if (offset >= m_size)
        return;
    bytes = std::min(bytes, m_size - offset);
    long page = sysconf(_SC_PAGESIZE);
    size_t start = offset / page * page;
    if (madvise(m_data + start, offset + bytes - start, MADV_POPULATE_READ) == 0)
        return;
    volatile uint8_t sink = 0; // kernels without MADV_POPULATE_READ: touch one byte a page
    for (size_t at = start; at < offset + bytes; at += page)
        sink = sink + m_data[at];
}

} // namespace mpeg2i
