// Bytes of board memory an engine reads or writes: lines of the same length a fixed distance apart (one line for a
// block), so that two pictures stored field by field in one frame are told apart from overlapping ones.
#pragma once

#include <cstdint>

namespace Emulator {

struct MemoryLines {
    uint64_t start = 0;
    uint64_t lineBytes = 0;
    uint64_t stride = 0;  // from one line's start to the next
    uint64_t count = 0;

    static MemoryLines block(uint64_t start, uint64_t bytes) { return {start, bytes, bytes, 1}; }
    bool empty() const { return count == 0 || lineBytes == 0; }
    // One past the last byte.
    uint64_t end() const { return empty() ? start : start + (count - 1) * stride + lineBytes; }
    // Whether a byte lies in both; when neither the lines' lengths nor their distances tell, it says yes.
    bool overlaps(const MemoryLines& other) const;
    // Whether every byte of `other` lies in these lines.
    bool covers(const MemoryLines& other) const;
};

}  // namespace Emulator
