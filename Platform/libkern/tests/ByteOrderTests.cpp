// Tests of the byte-order accessors over plain memory and over a registered device window.
#include <libkern/OSByteOrder.h>

#include <Machine/DeviceWindow.h>

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <map>

namespace {

// A register block that records what reaches it.
struct FakeRegisters : Machine::DeviceWindow {
    std::map<uint64_t, uint32_t> values;
    // The added 1 tells a read that came through here from one that merely fetched the written
    // value; an offset never written reads as 1.
    uint32_t read32(uint64_t offset) override { return values[offset] + 1; }  // reads have a visible effect
    void write32(uint64_t offset, uint32_t value) override { values[offset] = value; }
};

TEST(ByteOrder, PlainMemoryIsLittleEndianAtAnyAlignment)
{
    unsigned char bytes[12] = {};
    // Offset 1 makes the access unaligned: the low byte 0x44 lands in bytes[1] and the high byte
    // 0x11 in bytes[4].
    OSWriteLittleInt32(bytes, 1, 0x11223344);
    EXPECT_EQ(bytes[1], 0x44);
    EXPECT_EQ(bytes[4], 0x11);
    EXPECT_EQ(OSReadLittleInt32(bytes, 1), 0x11223344u);
    OSWriteBigInt16(bytes, 8, 0xABCD);
    EXPECT_EQ(bytes[8], 0xAB);
    EXPECT_EQ(OSReadBigInt16(bytes, 8), 0xABCD);
    EXPECT_EQ(OSSwapInt32(0x11223344), 0x44332211u);
}

TEST(ByteOrder, AccessesInsideADeviceWindowReachTheDevice)
{
    const size_t size = 4096;
    // With PROT_NONE a direct load or store in this range faults, so the accessors must hand the
    // access to the registered object.
    void* window = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(window, MAP_FAILED);
    FakeRegisters registers;
    ASSERT_TRUE(Machine::DeviceWindows::add(window, size, &registers));
    EXPECT_FALSE(Machine::DeviceWindows::add(static_cast<char*>(window) + 8, 4, &registers));  // overlaps

    OSWriteLittleInt32(window, 0x84, 0xD0D11225);
    EXPECT_EQ(registers.values[0x84], 0xD0D11225u);
    EXPECT_EQ(OSReadLittleInt32(window, 0x84), 0xD0D11226u);

    // The window goes before the mapping and before the local register block it points to.
    Machine::DeviceWindows::remove(window);
    munmap(window, size);
}

}  // namespace
