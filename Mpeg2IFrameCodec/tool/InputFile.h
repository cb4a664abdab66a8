// An input file read in order, a piece at a time, so that a long file never sits in memory as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mpeg2i {

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False with a message in `error` when the file cannot be opened or is not a regular file.
    bool Open(const std::string& path, std::string* error);
    size_t size() const { return m_size; }
    // Reads the next bytes, up to `bytes`; fewer only at the end of the file. False on a read error.
    bool Read(uint8_t* buffer, size_t bytes, size_t* got);

private:
    int m_fd = -1;
    size_t m_size = 0;
};

} // namespace mpeg2i
