// Random and boundary arguments of user-client calls, and the caller memory they point into.
#include "FuzzArguments.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace Fuzz {

namespace {

constexpr uint64_t kValidBytes = 1 << 20;
constexpr uint64_t kArenaBytes = 1 << 16;
const uint64_t kPage = uint64_t(sysconf(_SC_PAGESIZE));

unsigned char* mapArena(uint64_t bytes, int protection)
{
    void* address = mmap(nullptr, bytes, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED)
        std::abort();
    return static_cast<unsigned char*>(address);
}

template <class T, size_t N>
T oneOf(std::mt19937_64& random, const T (&values)[N])
{
    return values[random() % N];
}

uint64_t scalar(std::mt19937_64& random)
{
    static const uint64_t boundaries[] = {0, 1, 2, 3, 4, 7, 8, 16, 255, 256, 0x7fff, 0xffff, 0x7fffffff,
                                          0x80000000, 0xffffffff, 0x100000000, UINT64_MAX, UINT64_MAX - 1,
                                          uint64_t(1) << 63};
    switch (random() % 4) {
    case 0:
        return random() % 16;
    case 1:
        return random();
    default:
        return oneOf(random, boundaries);
    }
}

// Structure sizes around what the user clients expect (records of 12 bytes, tables of 256 to 1024 bytes, the
// inline limit) and far beyond.
uint64_t structureSize(std::mt19937_64& random)
{
    static const uint64_t boundaries[] = {0, 1, 4, 8, 12, 16, 24, 32, 64, 256, 512, 768, 1024, 4095, 4096, 4097,
                                          4104, 8192, 65536, 0x7fffffff, 0xffffffff, 0x100000000};
    switch (random() % 4) {
    case 0:
        return 0;
    case 1:
        return random() % 4200;
    case 2:
        return 12 * (random() % 700);
    default:
        return oneOf(random, boundaries);
    }
}

}  // namespace

CallerMemory::CallerMemory()
    : m_valid(mapArena(kValidBytes, PROT_READ | PROT_WRITE)), m_readOnly(mapArena(kArenaBytes, PROT_READ)),
      m_none(mapArena(kArenaBytes, PROT_NONE)), m_edge(mapArena(2 * kPage, PROT_READ | PROT_WRITE))
{
    std::mt19937_64 random(7);
    for (uint64_t i = 0; i < kValidBytes; ++i)
        m_valid[i] = static_cast<unsigned char>(random());
    mprotect(m_edge + kPage, kPage, PROT_NONE);
}

CallerMemory::~CallerMemory()
{
    munmap(m_valid, kValidBytes);
    munmap(m_readOnly, kArenaBytes);
    munmap(m_none, kArenaBytes);
    munmap(m_edge, 2 * kPage);
}

uint64_t CallerMemory::pick(std::mt19937_64& random, uint64_t size) const
{
    // A size larger than the arena points at unreadable memory instead: running over into whatever follows the
    // arena would let the kernel write into the fuzzer's own memory, as the caller asked.
    auto inside = [&](unsigned char* base, uint64_t bytes) {
        if (size > bytes)
            return reinterpret_cast<uint64_t>(m_none);
        return reinterpret_cast<uint64_t>(base) + random() % (bytes - size + 1);
    };
    switch (random() % 10) {
    case 0:
        return inside(m_readOnly, kArenaBytes);
    case 1:
        return inside(m_none, kArenaBytes);
    case 2:
        // Below the lowest address the system lets a program map: unmapped for good. A hole left by an unmap
        // would not stay one, since later mappings of this process (thread stacks, large blocks) reuse it.
        return random() % kArenaBytes;
    case 3:
        // Runs into the unreadable page unless it is short.
        return reinterpret_cast<uint64_t>(m_edge) + kPage - std::min<uint64_t>(size / 2 + 1, kPage);
    case 4:
        // Null, or above the user address space: wild, yet never memory of this process that an output could
        // overwrite.
        return random() % 2 ? 0 : random() | (uint64_t(1) << 63);
    default:
        return inside(m_valid, kValidBytes);
    }
}

uint64_t CallerMemory::pickMostlyValid(std::mt19937_64& random, uint64_t size) const
{
    if (random() % 4 == 0 || size > kValidBytes)
        return pick(random, size);
    return reinterpret_cast<uint64_t>(m_valid) + random() % (kValidBytes - size + 1);
}

RandomCall::RandomCall(std::mt19937_64& random, const CallerMemory& memory, uint32_t selectorCount)
    : scalarsIn{}, scalarsOut{}
{
    call.selector = random() % 8 ? uint32_t(random() % (selectorCount + 3)) : uint32_t(random());
    for (uint64_t& value : scalarsIn)
        value = scalar(random);
    call.scalarInput = scalarsIn;
    call.scalarInputCount = random() % 8 ? uint32_t(random() % 5) : uint32_t(random() % 20);
    call.scalarOutput = scalarsOut;
    call.scalarOutputCount = random() % 8 ? uint32_t(random() % 4) : uint32_t(random() % 20);
    call.structureInputSize = structureSize(random);
    call.structureInput = memory.pick(random, call.structureInputSize);
    call.structureOutputSize = structureSize(random);
    call.structureOutput = memory.pick(random, call.structureOutputSize);
}

}  // namespace Fuzz

namespace Fuzz {

void RandomCall::reshape(std::mt19937_64& random, const CallerMemory& memory, const CallShape& known)
{
    call.scalarInputCount = known.scalarInputCount;
    call.scalarOutputCount = known.scalarOutputCount;
    call.structureInputSize = known.structureInputSize;
    call.structureInput = memory.pickMostlyValid(random, known.structureInputSize);
    call.structureOutputSize = known.structureOutputSize;
    call.structureOutput = memory.pickMostlyValid(random, known.structureOutputSize);
}

CallShape RandomCall::shape() const
{
    return {call.scalarInputCount, call.scalarOutputCount, call.structureInputSize, call.structureOutputSize};
}

}  // namespace Fuzz
