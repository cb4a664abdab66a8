/*
 * Loads a file whole into a buffer, and writes one by filling a uniquely named sibling and
 * renaming it; both functions report failure through their result.
 */
#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace AtomicFile {

bool read(const std::string& path, std::vector<char>& content)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

bool write(const std::string& path, const std::vector<char>& content)
{
    // Sharing the destination's directory keeps both names on one file system, which rename needs.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n <= 0)
            break;
        written += size_t(n);
    }
    // mkstemp creates the file readable by its owner only, hence the fchmod; fsync comes before
    // the rename so that the new name doesn't precede its data.
    const bool complete = written == content.size() && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    if (::close(fd) != 0 || !complete || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace AtomicFile
