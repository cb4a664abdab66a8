// A command's output file: each frame goes out in one write, and a failed command leaves no half-written file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mpeg2i {

class OutputFile {
public:
    OutputFile() = default;
    // Removes the file unless Close succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False with a message in `error` when the file cannot be created.
    bool Open(const std::string& path, std::string* error);
    bool Write(const uint8_t* data, size_t bytes);
    bool Close();

private:
    std::string m_path;
    int m_fd = -1;
    bool m_complete = false;
};

} // namespace mpeg2i
