// A fixed-size byte array kept in memory, or in a file that it maps and locks so that no second machine uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Emulator {

class PersistentBytes {
public:
    // In memory, with these contents.
    explicit PersistentBytes(std::vector<uint8_t> initial);
    ~PersistentBytes();
    PersistentBytes(const PersistentBytes&) = delete;
    PersistentBytes& operator=(const PersistentBytes&) = delete;

    // In the file at `path`, created with `initial` when missing. Null with `error` set when the file cannot be
    // opened or mapped, has another size, or is locked by another machine.
    static std::unique_ptr<PersistentBytes> open(const std::string& path, const std::vector<uint8_t>& initial,
                                                 std::string& error);

    std::span<uint8_t> bytes() { return {m_data, m_size}; }

private:
    PersistentBytes() = default;

    std::vector<uint8_t> m_memory;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    int m_fd = -1;
};

}  // namespace Emulator
