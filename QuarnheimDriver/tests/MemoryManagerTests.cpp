// The board memory map on boards of 64 and 128 MB: counts, sizes, addresses and refused indexes.
#include <gmock/gmock.h>

#include <Machine/Log.h>

#include "MemoryManager.h"

using com_velnor_kdt_Quarnheim::MemoryManager;

namespace QuarnheimTest {
namespace {

// Answer to a refused index. It cannot be mistaken for a buffer, because buffer addresses are
// multiples of 128 and this value is not.
constexpr uint32_t kNoBuffer = 0xFFFFFFFF;

using Count = uint32_t (*)(const MemoryManager&);
using Getter = uint32_t (*)(const MemoryManager&, uint32_t);

// One row per kind of buffer, so a single loop can test them all. Plain function pointers are
// enough because the lambdas in the table capture nothing.
struct Kind {
    const char* name;
    Count count;
    Count size;
    Getter address;
};

// The argument is both quoted and pasted into method names: HDVideo gives the name "HDVideo" and
// calls getHDVideoBufferCount, getHDVideoBufferSize and getHDVideoBuffer. It must therefore match
// the spelling in MemoryManager, and the expected log lines are built from it as well.
#define HL40_BUFFER_KIND(kind)                                                                           \
    {                                                                                                    \
        #kind, [](const MemoryManager& map) { return map.get##kind##BufferCount(); },                    \
            [](const MemoryManager& map) { return map.get##kind##BufferSize(); },                         \
            [](const MemoryManager& map, uint32_t index) { return map.get##kind##Buffer(index); }         \
    }

// The order matters: Board::counts and Case::kind refer to kinds by their position here, so a new
// kind belongs at the end, with counts extended to match.
const Kind kKinds[] = {
    HL40_BUFFER_KIND(HDVideo),       HL40_BUFFER_KIND(MainVideo),  HL40_BUFFER_KIND(SecondaryVideo),
    HL40_BUFFER_KIND(AudioPlayback), HL40_BUFFER_KIND(AudioCapture), HL40_BUFFER_KIND(CodecVideo),
    HL40_BUFFER_KIND(CodecScaledVideo),
};

struct Board {
    uint32_t memorySize;
    uint32_t counts[7];
};

// 64 MB and 128 MB. The smaller board has no codec buffers at all and two HD buffers fewer.
const Board kBoards[] = {
    {0x4000000, {8, 3, 3, 22, 10, 0, 0}},
    {0x8000000, {10, 3, 3, 22, 10, 4, 3}},
};

class MemoryManagerTest : public ::testing::TestWithParam<Board> {
protected:
    // The log capture is already constructed when this body runs, so anything init logs is caught
    // and would fail the test that expects no lines.
    MemoryManagerTest() { m_map.init(GetParam().memorySize); }

    Machine::Log::Capture m_log;
    MemoryManager m_map;
};

TEST_P(MemoryManagerTest, CountsDependOnlyOnTheMemorySize)
{
    for (size_t kind = 0; kind < std::size(kKinds); ++kind) {
        EXPECT_EQ(kKinds[kind].count(m_map), GetParam().counts[kind]) << kKinds[kind].name;
    }
}

// Every buffer lies in the board's memory, aligned for the DMA engines, and no two buffers overlap.
TEST_P(MemoryManagerTest, BuffersAreAlignedDisjointAndInsideTheMemory)
{
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (const Kind& kind : kKinds) {
        const uint32_t size = kind.size(m_map);
        for (uint32_t index = 0; index < kind.count(m_map); ++index) {
            const uint32_t address = kind.address(m_map, index);
            SCOPED_TRACE(::testing::Message() << kind.name << " " << index);
            EXPECT_EQ(address % 128, 0u);
            // The sum is widened to 64 bits because a 32-bit one could wrap: a refused 0xFFFFFFFF
            // plus the size would come out small and pass.
            EXPECT_LE(uint64_t{address} + size, GetParam().memorySize);
            EXPECT_LT(address, 1u << 29);
            ranges.emplace_back(address, address + size);
        }
    }
    // Once sorted by start address, comparing each range with its predecessor is enough to find an
    // overlap between any two. Ranges that merely touch are allowed.
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i) {
        EXPECT_LE(ranges[i - 1].second, ranges[i].first);
    }
    EXPECT_EQ(m_log.lines().size(), 0u);
}

TEST_P(MemoryManagerTest, IndexPastTheCountIsRefusedWithItsLogLine)
{
    for (const Kind& kind : kKinds) {
        const uint32_t count = kind.count(m_map);
        // The count itself is the first invalid index; for a kind with no buffers that is index 0.
        // The two large values would slip past a signed comparison or a check that adds one and
        // wraps to 0.
        for (uint32_t index : {count, count + 1, 0x80000000u, 0xFFFFFFFFu}) {
            // Cleared for each index, so a line left by the previous one cannot satisfy the check.
            m_log.clear();
            EXPECT_EQ(kind.address(m_map, index), kNoBuffer) << kind.name << " " << index;
            EXPECT_TRUE(m_log.contains(std::string("MemoryManager::get") + kind.name + "Buffer - invalid buffer index"))
                << kind.name;
        }
    }
}

// The lambda's text ends the test name, so a failure tells which board it happened on.
INSTANTIATE_TEST_SUITE_P(Boards, MemoryManagerTest, ::testing::ValuesIn(kBoards),
                         [](const auto& info) { return info.param.memorySize == 0x4000000 ? "64MB" : "128MB"; });

TEST(MemoryMapTest, AddressesOfTheMap)
{
    MemoryManager small;
    small.init(0x4000000);
    MemoryManager large;
    large.init(0x8000000);
    struct Case {
        const MemoryManager* map;
        int kind;  // index in kKinds
        uint32_t index;
        uint32_t address;
    };
    // On the small board HD buffer 7 lies at 7 * 5529600 = 38707200. On the large board buffers 8
    // and 9 are also 5529600 apart but do not continue that run: 8 * 5529600 would be 44236800,
    // not 112677376.
    const Case cases[] = {
        {&small, 0, 7, 38707200},  {&small, 1, 2, 54604800},   {&small, 2, 2, 63936000},
        {&small, 3, 21, 66697728}, {&small, 4, 9, 67025408},   {&large, 0, 8, 112677376},
        {&large, 0, 9, 118206976}, {&large, 5, 0, 0x3FF3A00}, {&large, 5, 3, 91941376},
        {&large, 6, 2, 108530176},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(kKinds[row.kind].address(*row.map, row.index), row.address)
            << kKinds[row.kind].name << " " << row.index;
    }
    EXPECT_EQ(small.getNandFlashEmulatorBuffer(), kNoBuffer);
    // The emulator's range ends exactly at the top of the 128 MB: 0x6F00000 + 0x1100000 =
    // 0x8000000. It is 0x100000 bytes larger than the flash size below.
    EXPECT_EQ(large.getNandFlashEmulatorBuffer(), 0x6F00000u);
    EXPECT_EQ(large.getNandFlashEmulatorSize(), 0x1100000u);
    EXPECT_EQ(large.getNandFlashSize(), 0x1000000u);
}

}  // namespace
}  // namespace QuarnheimTest
