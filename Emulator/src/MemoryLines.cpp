// Overlap and cover of the lines engines touch in board memory.
#include "MemoryLines.h"

namespace Emulator {

bool MemoryLines::overlaps(const MemoryLines& other) const
{
    if (empty() || other.empty() || end() <= other.start || other.end() <= start)
        return false;
    if (count == 1 || other.count == 1 || stride != other.stride || lineBytes > stride || other.lineBytes > stride)
        return true;
    // Lines repeating at the same distance meet unless each one's start falls in the gap after the other's lines.
    const uint64_t ahead = (other.start + stride - start % stride) % stride;
    return ahead < lineBytes || stride - ahead < other.lineBytes;
}

bool MemoryLines::covers(const MemoryLines& other) const
{
    if (other.empty())
        return true;
    if (empty())
        return false;
    const bool contiguous = lineBytes >= stride || count == 1;
    if (contiguous && (other.lineBytes >= other.stride || other.count == 1))
        return start <= other.start && other.end() <= end();
    return start == other.start && stride == other.stride && lineBytes >= other.lineBytes && count >= other.count;
}

}  // namespace Emulator
