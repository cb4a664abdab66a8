// Tests of tasks, the task-memory seam, memory descriptors, mappings, DMA commands and the bus address space.
#include "DeviceFixture.h"

#include "../BusAddressSpace.h"

#include <IOKit/IOBufferMemoryDescriptor.h>
#include <IOKit/IODMACommand.h>
#include <IOKit/IOSubMemoryDescriptor.h>

#include <Kernel/TaskMemory.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

// Asked of the system at run time, so the boundary offsets built from it follow the host's real
// page size.
const size_t kPage = size_t(sysconf(_SC_PAGESIZE));

// Each byte is i * 7 + seed modulo 256, so seed 1 gives 1, 8, 15 and so on. Because 7 is odd, the
// values repeat only after 256 bytes, and a copy shifted by 1 to 255 bytes compares unequal.
std::vector<unsigned char> pattern(size_t length, unsigned seed = 1)
{
    std::vector<unsigned char> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + seed);
    return bytes;
}

// The tests pass pointers of their own process as addresses in the user task, so a test can check
// directly what a descriptor did to that task's memory.
mach_vm_address_t addressOf(const void* bytes)
{
    return reinterpret_cast<mach_vm_address_t>(bytes);
}

// A device's view: what a DMA read at `bus` of `length` bytes brings back, or nothing.
bool deviceReads(uint64_t bus, void* into, size_t length)
{
    // The last argument gives the direction as the device sees it: true brings memory to the
    // device, false carries the device's bytes into memory. Tests of device writes call transfer()
    // themselves with false.
    return Kernel::BusAddressSpace::get().transfer("test device", bus, into, length, true);
}

// Generation starts at offset 0 on each call, so asking twice lists the same range again. The
// count goes in as the room available and comes back as the number of segments filled, which is
// why the vector is trimmed afterwards.
std::vector<IODMACommand::Segment64> segmentsOf(IODMACommand* command, UInt32 room = 64)
{
    std::vector<IODMACommand::Segment64> segments(room);
    UInt64 offset = 0;
    UInt32 count = room;
    EXPECT_EQ(command->gen64IOVMSegments(&offset, segments.data(), &count), kIOReturnSuccess);
    segments.resize(count);
    return segments;
}

// The defaults suit a device that drives all 64 address bits and takes up to 64 KB per segment.
// Tests that depend on where segments are cut pass their own limit.
IODMACommand* command64(UInt64 maxSegment = 65536, UInt8 bits = 64)
{
    return IODMACommand::withSpecification(IODMACommand::OutputHost64, bits, maxSegment);
}

using Memory = DeviceTest;

TEST_F(Memory, TasksCarryCredentialsAndDieOnce)
{
    EXPECT_EQ(task::embedded()->uid(), getuid());
    EXPECT_EQ(user->uid(), 501u);
    EXPECT_EQ(kernel_task->uid(), 0u);
    // No client call is in progress on the test's thread, and such a thread counts as running in
    // the kernel task.
    EXPECT_EQ(current_task(), kernel_task);
    int deaths = 0;
    user->addDeathHandler([&] { ++deaths; });
    // This handler adds 100, so if its removal failed the count would be 101 instead of 1.
    uint64_t removed = user->addDeathHandler([&] { deaths += 100; });
    user->removeDeathHandler(removed);
    EXPECT_TRUE(user->isAlive());
    user->kill();
    // A second kill of a dead task must not run the handlers again; the count of 1 below covers
    // both calls.
    user->kill();
    EXPECT_FALSE(user->isAlive());
    EXPECT_EQ(deaths, 1);
    user->addDeathHandler([&] { ++deaths; });  // too late: runs at once
    EXPECT_EQ(deaths, 2);
    // The kernel task ignores kill(), unlike the user task above.
    kernel_task->kill();
    EXPECT_TRUE(kernel_task->isAlive());
}

TEST_F(Memory, TaskMemoryFailsInsteadOfFaulting)
{
    // The page is reserved but allows no access, so touching it directly would raise a signal. The
    // task's accessors have to report false instead.
    void* page = mmap(nullptr, kPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    unsigned char byte = 0;
    EXPECT_FALSE(user->readMemory(addressOf(page), &byte, 1));
    EXPECT_FALSE(user->writeMemory(addressOf(page), &byte, 1));
    munmap(page, kPage);
    // Address kPage is the second page of the address space, where nothing is mapped, so the query
    // must say no without touching it.
    EXPECT_FALSE(user->isMapped(kPage, kPage));
    EXPECT_FALSE(user->readMemory(0, &byte, 1));

    auto bytes = pattern(100);
    std::vector<unsigned char> copy(100);
    EXPECT_TRUE(user->isMapped(addressOf(bytes.data()), bytes.size()));
    EXPECT_TRUE(user->readMemory(addressOf(bytes.data()), copy.data(), copy.size()));
    EXPECT_EQ(copy, bytes);
    // The vector is still there and readable in this process. The read below is refused because of
    // the task's state, not because of the memory.
    user->kill();
    EXPECT_FALSE(user->readMemory(addressOf(bytes.data()), copy.data(), copy.size()));
}

TEST_F(Memory, TaskRangeIsWiredCopiedAndFailsCleanlyOnceTheTaskDies)
{
    auto bytes = pattern(3 * kPage);
    IOMemoryDescriptor* md = IOMemoryDescriptor::withAddressRange(addressOf(bytes.data()), bytes.size(),
                                                                  kIODirectionOutIn, user);
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(md->getLength(), bytes.size());
    EXPECT_EQ(md->getDirection(), kIODirectionOutIn);
    // Creating a descriptor only records the range; the pages are wired by prepare().
    EXPECT_FALSE(md->isWired());
    ASSERT_EQ(md->prepare(), kIOReturnSuccess);
    EXPECT_TRUE(md->isWired());

    unsigned char chunk[16];
    // Sixteen bytes starting 8 before the page boundary take 8 from each page, so the copy has to
    // carry on across the boundary.
    EXPECT_EQ(md->readBytes(kPage - 8, chunk, sizeof chunk), sizeof chunk);
    EXPECT_TRUE(std::equal(chunk, chunk + 16, bytes.begin() + kPage - 8));
    EXPECT_EQ(md->readBytes(bytes.size() - 4, chunk, sizeof chunk), 4u);  // clamped to the end
    // An offset exactly at the end is accepted and yields zero bytes, so callers must look at the
    // returned count.
    EXPECT_EQ(md->readBytes(bytes.size(), chunk, sizeof chunk), 0u);
    unsigned char marks[3] = {0xAA, 0xBB, 0xCC};
    EXPECT_EQ(md->writeBytes(10, marks, 3), 3u);
    // The marks went to offsets 10, 11 and 12, so the second one, 0xBB, is at 11. The write is
    // visible in the task's memory at once, without waiting for complete().
    EXPECT_EQ(bytes[11], 0xBB);

    user->kill();
    EXPECT_EQ(md->readBytes(0, chunk, sizeof chunk), 0u);
    EXPECT_EQ(md->writeBytes(0, marks, 3), 0u);
    // A failed prepare adds nothing to the count. The one successful prepare from before the death
    // is still open, so the first complete() below succeeds and the second has nothing left to
    // undo.
    EXPECT_EQ(md->prepare(), kIOReturnVMError);
    EXPECT_EQ(md->complete(), kIOReturnSuccess);
    EXPECT_EQ(md->complete(), kIOReturnNotReady);
    md->release();
}

TEST_F(Memory, RangesThatCannotBeDescribedOrWired)
{
    // An empty range is refused at creation.
    EXPECT_EQ(IOMemoryDescriptor::withAddressRange(0x1000, 0, kIODirectionOut, user), nullptr);
    // The end would wrap round: UINT64_MAX - 10 + 100 comes out as 89, below the start.
    EXPECT_EQ(IOMemoryDescriptor::withAddressRange(UINT64_MAX - 10, 100, kIODirectionOut, user), nullptr);
    EXPECT_EQ(IOMemoryDescriptor::withAddressRange(0x1000, 10, kIODirectionOut, nullptr), nullptr);
    // The lowest pages are never mapped.
    IOMemoryDescriptor* md = IOMemoryDescriptor::withAddressRange(kPage, kPage, kIODirectionOut, user);
    // The range is well formed, so a descriptor is made. Whether memory is there is found out only
    // by prepare().
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(md->prepare(), kIOReturnVMError);
    md->release();
}

TEST_F(Memory, SubRangesReadThroughTheirParentAndHoldItsPrepares)
{
    auto bytes = pattern(4 * kPage);
    IOMemoryDescriptor* parent = IOMemoryDescriptor::withAddressRange(addressOf(bytes.data()), bytes.size(),
                                                                      kIODirectionOut, user);
    // Byte 0 of the sub-range is byte kPage + 5 of the parent, so both the bytes read and the
    // resolved address must be shifted by that amount.
    IOSubMemoryDescriptor* sub = IOSubMemoryDescriptor::withSubRange(parent, kPage + 5, 100, kIODirectionOut);
    ASSERT_NE(sub, nullptr);
    unsigned char first = 0;
    EXPECT_EQ(sub->readBytes(0, &first, 1), 1u);
    EXPECT_EQ(first, bytes[kPage + 5]);
    EXPECT_EQ(sub->resolve().address, addressOf(bytes.data()) + kPage + 5);

    // Preparing the sub-range is what wires the parent here; the test does not prepare the parent
    // itself.
    ASSERT_EQ(sub->prepare(), kIOReturnSuccess);
    EXPECT_TRUE(parent->isWired());
    // Moving the sub-range gives back the prepares it held on the parent.
    EXPECT_FALSE(sub->initSubRange(parent, bytes.size() - 10, 11, kIODirectionOut));
    // The call above asked for 11 bytes where only 10 remain before the parent's end, and was
    // refused. This one fits, and afterwards the parent is no longer wired although nobody called
    // complete() on the sub-range.
    EXPECT_TRUE(sub->initSubRange(parent, 0, 10, kIODirectionOut));
    EXPECT_FALSE(parent->isWired());
    // One byte more than the parent holds is already too much, even from offset 0.
    EXPECT_EQ(IOSubMemoryDescriptor::withSubRange(parent, 0, bytes.size() + 1, kIODirectionOut), nullptr);
    sub->release();
    parent->release();
}

TEST_F(Memory, BuffersAreZeroedAndContiguousOnesHaveABusAddressWithinTheirMask)
{
    IOBufferMemoryDescriptor* buffer = IOBufferMemoryDescriptor::withCapacity(10000, kIODirectionInOut);
    ASSERT_NE(buffer, nullptr);
    auto* bytes = static_cast<unsigned char*>(buffer->getBytesNoCopy());
    EXPECT_EQ(std::accumulate(bytes, bytes + 10000, 0), 0);
    EXPECT_EQ(buffer->getCapacity(), 10000u);
    // A length beyond the capacity is clamped, not refused: 20000 becomes 10000.
    buffer->setLength(20000);
    EXPECT_EQ(buffer->getLength(), 10000u);
    // Offset 9990 plus 11 bytes ends at 10001, one past the length, so no pointer is given out.
    EXPECT_EQ(buffer->getBytesNoCopy(9990, 11), nullptr);
    // A buffer that was not asked to be contiguous has no single bus address. It answers 0 and
    // logs what to use instead.
    EXPECT_EQ(buffer->getPhysicalAddress(), 0u);
    EXPECT_TRUE(log.contains("use an IODMACommand"));
    buffer->release();

    // The mask serves two purposes. Its clear top half keeps the address below 4 GB, and its
    // twelve clear low bits require a start aligned to 4096. The size of 32760 is 8 short of 32
    // KB, so the length is not a whole number of pages.
    IOBufferMemoryDescriptor* list = IOBufferMemoryDescriptor::inTaskWithPhysicalMask(
        kernel_task, kIODirectionInOut | kIOMemoryPhysicallyContiguous, 32760, 0x00000000FFFFF000ull);
    ASSERT_NE(list, nullptr);
    IOByteCount length = 0;
    // The segment is asked for from offset 100, so the address lies 100 past the aligned start and
    // the length is the remaining 32660 bytes. The checks subtract 100 to get back to the start.
    IOPhysicalAddress bus = list->getPhysicalSegment(100, &length);
    EXPECT_NE(bus, 0u);
    EXPECT_LE(bus + length, 0x100000000ull);
    EXPECT_EQ((bus - 100) % 4096, 0u);
    EXPECT_EQ(length, 32760u - 100);
    // The last byte is written through the kernel pointer and read back by bus address, which
    // shows that the whole buffer is reachable and that both ways lead to the same memory.
    static_cast<unsigned char*>(list->getBytesNoCopy())[32759] = 0x5A;
    unsigned char last = 0;
    EXPECT_TRUE(deviceReads(bus - 100 + 32759, &last, 1));
    EXPECT_EQ(last, 0x5A);
    list->release();
    EXPECT_FALSE(deviceReads(bus, &last, 1));  // its window closed with it

    // This call makes no buffer inside a client's task; the caller gets null and has to handle it.
    EXPECT_EQ(IOBufferMemoryDescriptor::inTaskWithOptions(user, kIODirectionIn, 4096), nullptr);
}

TEST_F(Memory, KernelBuffersMapIntoATaskAsASecondViewThatTheTaskFindsAgain)
{
    IOBufferMemoryDescriptor* ring = IOBufferMemoryDescriptor::withCapacity(8 * kPage, kIODirectionIn);
    auto* kernel = static_cast<unsigned char*>(ring->getBytesNoCopy());
    // Views are compared with this starting count rather than with zero, so the test does not
    // depend on what else is shared at the time.
    size_t views = sharedViews();
    IOMemoryMap* map = ring->createMappingInTask(user, 0, kIOMapAnywhere);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(sharedViews(), views + 1);
    EXPECT_EQ(map->getLength(), 8 * kPage);
    auto* client = reinterpret_cast<unsigned char*>(map->getAddress());
    // The client gets a different address for the same memory. The writes below go one way and
    // then the other to show that neither side holds a copy.
    EXPECT_NE(client, kernel);
    kernel[5 * kPage + 3] = 42;
    EXPECT_EQ(client[5 * kPage + 3], 42);
    client[7] = 9;
    EXPECT_EQ(kernel[7], 9);

    // A slot of the ring is found in the client's existing mapping.
    IOSubMemoryDescriptor* slot = IOSubMemoryDescriptor::withSubRange(ring, 2 * kPage + 64, kPage, kIODirectionIn);
    // With kIOMapReference the call looks for a mapping the task already has and creates none. The
    // slot starts 2 * kPage + 64 into the ring, so its address is the ring's mapped address plus
    // that offset.
    IOMemoryMap* reference = slot->createMappingInTask(user, 0, kIOMapAnywhere | kIOMapReference);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->getAddress(), map->getAddress() + 2 * kPage + 64);
    reference->release();
    // This task has mapped nothing, so a reference lookup for the same slot must come back empty
    // rather than make a new mapping.
    task_t other = task::createEmbedded(502);
    EXPECT_EQ(slot->createMappingInTask(other, 0, kIOMapAnywhere | kIOMapReference), nullptr);
    EXPECT_EQ(ring->createMappingInTask(user, 0x1000, 0), nullptr);  // no fixed addresses

    // The task's death takes the mapping away; the map object goes quietly later.
    user->kill();
    EXPECT_EQ(slot->createMappingInTask(user, 0, kIOMapAnywhere | kIOMapReference), nullptr);
    EXPECT_EQ(ring->createMappingInTask(user, 0, kIOMapAnywhere), nullptr);
    // The count is back at its start while the map object is still held, so it was the task's
    // death that removed the view and not the release below.
    EXPECT_EQ(sharedViews(), views);
    map->release();
    other->release();
    slot->release();
    ring->release();
}

TEST_F(Memory, LargeKernelAllocationsAreShareableToo)
{
    // That is 2 MB, taken straight from the kernel allocator and not from a buffer descriptor.
    const size_t size = 2 << 20;
    auto* ring = static_cast<unsigned char*>(IOMallocAligned(size, 64));
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ring) % 64, 0u);
    // The plain allocation is described as kernel task memory, and that is enough for it to be
    // mapped into a client as a shared view.
    IOMemoryDescriptor* md = IOMemoryDescriptor::withAddressRange(addressOf(ring), size, kIODirectionIn, kernel_task);
    IOMemoryMap* map = md->createMappingInTask(user, 0, kIOMapAnywhere);
    ASSERT_NE(map, nullptr);
    auto* client = reinterpret_cast<unsigned char*>(map->getAddress());
    EXPECT_NE(client, ring);
    // The last byte is the one checked, so sharing has to reach to the end of the allocation. A
    // copy made at mapping time would not show this later write.
    ring[size - 1] = 0x77;
    EXPECT_EQ(client[size - 1], 0x77);
    // Mapping and descriptor go before the memory they refer to is freed.
    map->release();
    md->release();
    IOFreeAligned(ring, size);
}

TEST_F(Memory, TaskMemoryMapsIntoTheKernelAsACopyThatGoesBackUnlessReadOnly)
{
    auto bytes = pattern(2 * kPage);
    IOMemoryDescriptor* md = IOMemoryDescriptor::withAddressRange(addressOf(bytes.data()), bytes.size(),
                                                                  kIODirectionInOut, user);
    md->prepare();
    // Both mappings are made before anything is changed, so each starts as its own copy of the
    // same original bytes.
    IOMemoryMap* readOnly = md->createMappingInTask(kernel_task, 0, kIOMapAnywhere | kIOMapReadOnly);
    IOMemoryMap* writable = md->map();
    ASSERT_NE(readOnly, nullptr);
    ASSERT_NE(writable, nullptr);
    auto* view = reinterpret_cast<unsigned char*>(writable->getVirtualAddress());
    EXPECT_EQ(std::vector<unsigned char>(view, view + bytes.size()), bytes);
    // The read-only mapping is still a private copy that can be written here. What makes it
    // read-only is that its changes are dropped when it is released.
    reinterpret_cast<unsigned char*>(readOnly->getVirtualAddress())[0] = 0xEE;
    view[1] = 0xDD;
    readOnly->release();
    // Releasing the writable mapping is what copies its bytes back to the task. Until then the
    // task does not see 0xDD.
    writable->release();
    EXPECT_EQ(bytes[0], pattern(1)[0]);
    EXPECT_EQ(bytes[1], 0xDD);

    // A task that died meanwhile gets nothing back, and the kernel says so.
    IOMemoryMap* late = md->map();
    // The task dies between the mapping and its release, so the copy exists but has nowhere to go.
    // The release must log this instead of failing hard.
    user->kill();
    late->release();
    EXPECT_TRUE(log.contains("not written back"));
    EXPECT_EQ(md->map(), nullptr);
    md->complete();
    md->release();
}

TEST_F(Memory, DmaSegmentsArePageGranularBusAddressesAboveFourGigabytes)
{
    // The 100 spare bytes leave room for the shifted start below.
    auto bytes = pattern(3 * kPage + 100);
    // Starting 50 bytes into the vector keeps the range off a page boundary, so three pages' worth
    // of bytes touches four pages and the first segment is shorter than a page.
    IOMemoryDescriptor* md = IOMemoryDescriptor::withAddressRange(addressOf(bytes.data()) + 50, 3 * kPage,
                                                                  kIODirectionOut, user);
    IODMACommand* command = command64();
    // The order matters: a descriptor over task memory must be prepared before a command accepts
    // it.
    EXPECT_EQ(command->setMemoryDescriptor(md), kIOReturnNotReady);  // not wired
    EXPECT_TRUE(log.contains("not prepared"));
    ASSERT_EQ(md->prepare(), kIOReturnSuccess);
    ASSERT_EQ(command->setMemoryDescriptor(md), kIOReturnSuccess);

    auto segments = segmentsOf(command);
    uint64_t total = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        const auto& segment = segments[i];
        // These addresses do not fit in 32 bits, so code that cuts one down to 32 bits no longer
        // holds a valid address.
        EXPECT_GT(segment.fIOVMAddr, 0xFFFFFFFFull);
        EXPECT_LE(segment.fLength, kPage);
        if (i > 0) {  // pages that are neighbours in the task are not on the bus
            EXPECT_NE(segments[i - 1].fIOVMAddr + segments[i - 1].fLength, segment.fIOVMAddr);
        }
        // Each segment is read back by its bus address and compared at the running total, so a
        // segment that is misplaced, repeated or out of order fails here.
        std::vector<unsigned char> seen(segment.fLength);
        ASSERT_TRUE(deviceReads(segment.fIOVMAddr, seen.data(), seen.size()));
        EXPECT_TRUE(std::equal(seen.begin(), seen.end(), bytes.begin() + 50 + total));
        total += segment.fLength;
    }
    EXPECT_EQ(total, 3 * kPage);
    EXPECT_EQ((segments[0].fIOVMAddr - (addressOf(bytes.data()) + 50)) % kPage, 0u);  // offset within the page kept

    // The memory was prepared for the device to read it: writing it is refused.
    unsigned char byte = 0;
    EXPECT_FALSE(Kernel::BusAddressSpace::get().transfer("test device", segments[0].fIOVMAddr, &byte, 1, false));
    EXPECT_TRUE(log.contains("against the direction"));
    // Across a page boundary the next bus page is not the next task page.
    std::vector<unsigned char> across(segments[0].fLength + 1);
    EXPECT_FALSE(deviceReads(segments[0].fIOVMAddr, across.data(), across.size()));

    // The address is kept from before complete(), since a driver could hold on to one in the same
    // way. The descriptor stays prepared throughout, so it is the command's complete() that closes
    // the window.
    uint64_t stale = segments[1].fIOVMAddr;
    EXPECT_EQ(command->complete(), kIOReturnSuccess);
    EXPECT_FALSE(deviceReads(stale, &byte, 1));
    EXPECT_TRUE(log.contains("outside every prepared window"));
    // Attaching the descriptor had prepared the command once, so one complete() used that up and a
    // second has nothing to undo.
    EXPECT_EQ(command->complete(), kIOReturnNotReady);
    UInt64 offset = 0;
    UInt32 count = 4;
    EXPECT_EQ(command->gen64IOVMSegments(&offset, segments.data(), &count), kIOReturnNotReady);
    command->release();
    md->complete();
    md->release();
}

TEST_F(Memory, DmaOfADeadTasksMemoryFailsAndIsLogged)
{
    auto bytes = pattern(kPage);
    IOMemoryDescriptor* md = IOMemoryDescriptor::withAddressRange(addressOf(bytes.data()), kPage, kIODirectionIn, user);
    md->prepare();
    IODMACommand* command = command64();
    ASSERT_EQ(command->setMemoryDescriptor(md), kIOReturnSuccess);
    auto segments = segmentsOf(command);
    unsigned char fill[16] = {};
    // The same write works while the task lives, so the failure after kill() comes from the task's
    // death and not from a bad address or direction.
    EXPECT_TRUE(Kernel::BusAddressSpace::get().transfer("test device", segments[0].fIOVMAddr, fill, 16, false));
    user->kill();
    EXPECT_FALSE(Kernel::BusAddressSpace::get().transfer("test device", segments[0].fIOVMAddr, fill, 16, false));
    EXPECT_TRUE(log.contains("task is gone"));
    command->release();  // clears and completes
    md->release();
}

TEST_F(Memory, SegmentGenerationFollowsTheSpecification)
{
    // The last argument asks for contiguous memory, so segments can be longer than a page. No
    // prepare() is needed here before the command takes this kernel buffer.
    IOBufferMemoryDescriptor* contiguous = IOBufferMemoryDescriptor::withCapacity(64 * 1024, kIODirectionOut, true);
    IODMACommand* command = command64(16 * 1024);
    ASSERT_EQ(command->setMemoryDescriptor(contiguous), kIOReturnSuccess);
    auto segments = segmentsOf(command);
    // 64 KB cut at 16 KB gives four segments.
    ASSERT_EQ(segments.size(), 4u);  // consecutive on the bus, cut at the longest segment
    for (size_t i = 1; i < segments.size(); ++i)
        EXPECT_EQ(segments[i].fIOVMAddr, segments[0].fIOVMAddr + i * 16 * 1024);

    // Generation goes on where the previous call stopped.
    UInt64 offset = 0;
    // With room for three, the first call stops at 3 * 16 KB = 48 KB. The second finds the one
    // segment that is left, and the third starts at the end of the buffer and reports an overrun
    // instead of an empty success.
    UInt32 count = 3;
    IODMACommand::Segment64 some[3];
    EXPECT_EQ(command->gen64IOVMSegments(&offset, some, &count), kIOReturnSuccess);
    EXPECT_EQ(offset, 48u * 1024);
    count = 3;
    EXPECT_EQ(command->gen64IOVMSegments(&offset, some, &count), kIOReturnSuccess);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(command->gen64IOVMSegments(&offset, some, &count), kIOReturnOverrun);

    // A device that drives 32 address bits gets addresses below 4 GB; the 32-bit format refuses high ones.
    IODMACommand* narrow = IODMACommand::withSpecification(IODMACommand::OutputLittle32, 32, 0);
    ASSERT_EQ(narrow->setMemoryDescriptor(contiguous), kIOReturnSuccess);
    IODMACommand::Segment32 low[2];
    offset = 0;
    count = 2;
    EXPECT_EQ(narrow->gen32IOVMSegments(&offset, low, &count), kIOReturnSuccess);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(low[0].fLength, 64u * 1024);
    // This command allows 64 address bits but writes a format with 32-bit address fields. The
    // mismatch shows only when segments are generated, not when the command is made or the
    // descriptor attached.
    IODMACommand* wide = IODMACommand::withSpecification(IODMACommand::OutputHost32, 64, 0);
    ASSERT_EQ(wide->setMemoryDescriptor(contiguous), kIOReturnSuccess);
    offset = 0;
    count = 2;
    EXPECT_EQ(wide->gen32IOVMSegments(&offset, low, &count), kIOReturnMessageTooLarge);

    // Another descriptor only after complete; nested prepares of one range count.
    IOBufferMemoryDescriptor* another = IOBufferMemoryDescriptor::withCapacity(1, kIODirectionOut);
    // The command still holds the first buffer, and a descriptor in use is not replaced silently.
    EXPECT_EQ(command->setMemoryDescriptor(another), kIOReturnBusy);
    another->release();
    // Attaching the buffer already prepared the command once, so this call makes the count two.
    // The next one asks for a different range, 0 to 100, and is refused because the prepared range
    // cannot change underneath the earlier prepares.
    EXPECT_EQ(command->prepare(), kIOReturnSuccess);
    EXPECT_EQ(command->prepare(0, 100), kIOReturnBusy);
    EXPECT_EQ(command->complete(), kIOReturnSuccess);
    // One complete() takes the count from two to one, so the command is still prepared.
    EXPECT_TRUE(command->isPrepared());
    // Passing false refuses to drop a descriptor that is still prepared; passing true completes
    // the remaining prepare first. After that the command has nothing it could prepare.
    EXPECT_EQ(command->clearMemoryDescriptor(false), kIOReturnNotReady);
    EXPECT_EQ(command->clearMemoryDescriptor(true), kIOReturnSuccess);
    EXPECT_EQ(command->prepare(), kIOReturnNotReady);
    // The commands go before the buffer, because two of them still have it prepared.
    for (IODMACommand* c : {command, narrow, wide})
        c->release();
    contiguous->release();
}

}  // namespace

// Pages of this test's own, each with the protection its row gives.
class Pages {
public:
    // The mapping is anonymous, so its pages start zeroed and page-aligned. m_bytes is declared
    // first and is therefore set before mmap uses it.
    explicit Pages(size_t count) : m_bytes(count * kPage)
    {
        m_base = static_cast<unsigned char*>(
            mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    }
    // The whole span is unmapped whatever a test did to single pages, including one it protected
    // or replaced by another mapping at the same address.
    ~Pages() { munmap(m_base, m_bytes); }
    unsigned char* page(size_t index) const { return m_base + index * kPage; }
    // Changing one page splits the mapping, so neighbours with different protection become
    // mappings of their own.
    void protect(size_t index, int protection) { mprotect(page(index), kPage, protection); }

private:
    size_t m_bytes;
    unsigned char* m_base;
};

// A page prepared for a device's DMA: its descriptor, its command and the page's bus address.
struct PreparedPage {
    // Both objects are owned by the holder of this struct until finishPage() releases them.
    IOMemoryDescriptor* md = nullptr;
    IODMACommand* command = nullptr;
    uint64_t bus = 0;
};

// The result comes back through a parameter because the fatal assertions need a function returning
// void. Callers wrap the call in ASSERT_NO_FATAL_FAILURE so that they stop too. The range is
// exactly one aligned page, so its first segment covers all of it.
void preparePage(unsigned char* page, IODirection direction, task_t task, PreparedPage& prepared)
{
    prepared.md = IOMemoryDescriptor::withAddressRange(addressOf(page), kPage, direction, task);
    ASSERT_EQ(prepared.md->prepare(), kIOReturnSuccess);
    prepared.command = command64();
    ASSERT_EQ(prepared.command->setMemoryDescriptor(prepared.md), kIOReturnSuccess);
    prepared.bus = segmentsOf(prepared.command)[0].fIOVMAddr;
}

// The command lets the page go and the descriptor completes: what complete() returned.
IOReturn finishPage(PreparedPage& prepared)
{
    // The command lets go first, so no bus window still uses the page when the descriptor
    // completes.
    prepared.command->clearMemoryDescriptor();
    // Bytes for the task are written back in this step, so its result tells whether they arrived.
    // It is saved because the descriptor is released before returning.
    IOReturn completed = prepared.md->complete();
    prepared.command->release();
    prepared.md->release();
    return completed;
}

TEST_F(Memory, PrepareRefusesPagesTheKernelCannotReachForTheTransfersDirection)
{
    // An outgoing transfer needs pages that can be read and an incoming one pages that can be
    // written. That is why a read-only page passes for kIODirectionOut and fails for
    // kIODirectionIn.
    struct Case {
        int protection;
        IODirection direction;
        IOReturn expected;
    };
    const Case cases[] = {
        {PROT_READ | PROT_WRITE, kIODirectionOutIn, kIOReturnSuccess},
        {PROT_READ, kIODirectionOut, kIOReturnSuccess},
        {PROT_READ, kIODirectionIn, kIOReturnVMError},
        {PROT_NONE, kIODirectionOut, kIOReturnVMError},
        {PROT_NONE, kIODirectionIn, kIOReturnVMError},
    };
    for (const Case& row : cases) {
        // Fresh pages for each row keep one row's protection from affecting the next.
        Pages pages(2);
        pages.protect(1, row.protection);
        // The range starts on a good page and ends on the page under test.
        IOMemoryDescriptor* md =
            IOMemoryDescriptor::withAddressRange(addressOf(pages.page(1) - 8), 16, row.direction, user);
        // The 16 bytes start 8 before the second page, so half of them lie on each. A check of the
        // first page alone would wrongly accept the bad rows.
        EXPECT_EQ(md->prepare(), row.expected) << row.protection << " " << row.direction;
        // A refused prepare leaves nothing to complete.
        if (row.expected == kIOReturnSuccess)
            md->complete();
        md->release();
    }
}

// A forked program describes its own memory, not its parent's: what it maps and unmaps after the fork counts.
TEST_F(Memory, AForkedChildDescribesItsOwnMappings)
{
    Pages pages(2);
    const uint64_t both = addressOf(pages.page(0));
    // The parent asks before the fork, so anything remembered from this call is inherited by the
    // child, where it would be out of date.
    ASSERT_FALSE(Kernel::describeOwnMappings(both, 2 * kPage, true).empty());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The new page is mapped before the old one is unmapped. In the other order the system
        // could place it in the hole, and the hole would not be seen.
        void* fresh = mmap(nullptr, kPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        munmap(pages.page(1), kPage);
        bool holeSeen = Kernel::describeOwnMappings(both, 2 * kPage, false).empty();
        bool freshSeen = !Kernel::describeOwnMappings(addressOf(fresh), kPage, false).empty();
        // The child reports through its exit status, since test failures recorded in it would not
        // reach the parent. _exit also skips the exit handlers and buffers inherited from the
        // parent.
        _exit(holeSeen && freshSeen ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The child's unmapping does not touch the parent, which must still see both pages.
    EXPECT_FALSE(Kernel::describeOwnMappings(both, 2 * kPage, true).empty());
}

// The program's own outgoing memory is read where it lies, at each transfer: what the program wrote after prepare
// goes out, and memory it took out of reach meanwhile fails the transfer instead of faulting.
TEST_F(Memory, TheProgramsOutgoingMemoryIsReadAtEachTransfer)
{
    Pages pages(1);
    std::memset(pages.page(0), 0x11, kPage);
    PreparedPage prepared;
    ASSERT_NO_FATAL_FAILURE(preparePage(pages.page(0), kIODirectionOut, user, prepared));

    // Rewriting the page after prepare tells the two possibilities apart: 0x11 would mean a copy
    // taken at prepare, 0x22 means the memory is read at transfer time.
    std::memset(pages.page(0), 0x22, kPage);
    unsigned char seen[8] = {};
    EXPECT_TRUE(deviceReads(prepared.bus, seen, sizeof seen));
    EXPECT_EQ(seen[7], 0x22);
    pages.protect(0, PROT_NONE);  // not unmapped: another thread could map something there meanwhile
    EXPECT_FALSE(deviceReads(prepared.bus, seen, sizeof seen));
    EXPECT_TRUE(log.contains("it was unmapped"));
    // Completing succeeds although the page is out of reach, since outgoing memory has nothing to
    // be written back.
    EXPECT_EQ(finishPage(prepared), kIOReturnSuccess);
}

// The kernel merges a neighbour into the range's mapping once they match: the range still holds the same memory.
TEST_F(Memory, APreparedRangeWritesBackAfterANeighbourMergedIntoItsMapping)
{
    Pages pages(2);
    pages.protect(0, PROT_NONE);  // a mapping of its own
    std::memset(pages.page(1), 0x11, kPage);
    PreparedPage prepared;
    ASSERT_NO_FATAL_FAILURE(preparePage(pages.page(1), kIODirectionIn, user, prepared));

    // With equal protection again, the two pages can become one mapping that starts a page earlier
    // than the range's mapping did at prepare. Comparing the mapping's bounds alone would make it
    // look like different memory.
    pages.protect(0, PROT_READ | PROT_WRITE);
    unsigned char fill[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_TRUE(Kernel::BusAddressSpace::get().transfer("test device", prepared.bus, fill, sizeof fill, false));
    EXPECT_EQ(finishPage(prepared), kIOReturnSuccess);
    EXPECT_EQ(pages.page(1)[0], 0xEE);
    // Only the 8 bytes the device wrote have changed; the byte after them keeps its old value.
    EXPECT_EQ(pages.page(1)[8], 0x11);
}

TEST_F(Memory, APreparedRangeStaysBoundToTheMemoryItHadAtPrepare)
{
    Pages pages(1);
    std::memset(pages.page(0), 0x11, kPage);
    PreparedPage prepared;
    ASSERT_NO_FATAL_FAILURE(preparePage(pages.page(0), kIODirectionInOut, user, prepared));

    // The program puts other memory where the range was; the device still reads what was there at prepare.
    int fd = memfd_create("other", 0);
    ASSERT_EQ(ftruncate(fd, off_t(kPage)), 0);
    // MAP_FIXED replaces the page in a single step, so the address stays mapped throughout but now
    // leads to the file's memory.
    ASSERT_NE(mmap(pages.page(0), kPage, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0), MAP_FAILED);
    std::memset(pages.page(0), 0x22, kPage);
    unsigned char seen[8] = {};
    EXPECT_TRUE(deviceReads(prepared.bus, seen, sizeof seen));
    // For a range prepared in both directions the device still sees 0x11. This differs from the
    // outgoing-only case above, where the current contents are read.
    EXPECT_EQ(seen[0], 0x11);

    // What the device and the kernel write never lands in the new memory, and the transfer fails.
    unsigned char fill[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // The device's write itself succeeds, and the loss is reported later by complete(). A direct
    // writeBytes() notices the changed memory at once and writes nothing.
    EXPECT_TRUE(Kernel::BusAddressSpace::get().transfer("test device", prepared.bus, fill, sizeof fill, false));
    EXPECT_EQ(prepared.md->writeBytes(100, fill, sizeof fill), 0u);
    EXPECT_EQ(finishPage(prepared), kIOReturnVMError);
    EXPECT_TRUE(log.contains("nothing written back"));
    // Offset 0 is where the device wrote and offset 100 where the kernel tried to; both must still
    // hold the new memory's own bytes.
    EXPECT_EQ(pages.page(0)[0], 0x22);
    EXPECT_EQ(pages.page(0)[100], 0x22);
    close(fd);
}
