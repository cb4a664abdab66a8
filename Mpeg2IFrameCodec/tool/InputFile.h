// A whole input file mapped read-only, for commands that cut it into frames.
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

    // False with a message in `error` when the file cannot be opened or mapped.
    bool Open(const std::string& path, std::string* error);
    const uint8_t* data() const { return m_data; }
    // Maps the pages of a range in ahead of their use (a page fault costs far more than reading the page).
    void Prefault(size_t offset, size_t bytes) const;
    size_t size() const { return m_size; }

private:
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

} // namespace mpeg2i
