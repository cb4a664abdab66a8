// Shared kernel memory: blocks backed by memory files, and the table that finds the file of an address.
#include "SharedMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace Kernel::SharedMemory {

namespace {

struct Block {
    size_t size;     // of the usable range
    int fd;
    // Start of the whole reservation, which lies below the block's own start when alignment had to
    // skip pages.
    void* mapping;   // what to unmap
    size_t mappingSize;
};

struct Table {
    std::mutex lock;
    // Blocks do not overlap, so the last start at or below an address names the one block that can
    // hold it.
    std::map<uintptr_t, Block> blocks;  // by start address
};

Table& table()
{
    // Not deleted, so blocks can still be found and freed while static objects are destroyed.
    static Table* instance = new Table;
    return *instance;
}

size_t roundUp(size_t value, size_t unit)
{
    // With a unit of 4096, 5000 becomes 8192 and 8192 stays as it is.
    return (value + unit - 1) / unit * unit;
}

}  // namespace

size_t pageSize()
{
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

void* allocate(size_t size, size_t alignment)
{
    size_t page = pageSize();
    if (alignment < page)
        alignment = page;
    // The bit test lets powers of two through: 0x3000 & 0x2FFF leaves 0x2000, so that alignment is
    // refused.
    if (size == 0 || (alignment & (alignment - 1)) != 0 || size > SIZE_MAX / 2 - alignment)
        return nullptr;
    size = roundUp(size, page);
    int fd = memfd_create("hl40-kernel-memory", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (ftruncate(fd, off_t(size)) != 0) {
        close(fd);
        return nullptr;
    }
    // Reserve room for the alignment, then place the file's pages at an aligned address inside it.
    size_t reserve = size + alignment - page;
    // mmap aligns to pages alone, hence the spare room. With 4 KiB pages, 0x2000 bytes aligned to
    // 0x4000 reserve 0x5000; a reservation at 0x11000 then puts the block at 0x14000, ending
    // exactly where the reservation does.
    void* mapping = mmap(nullptr, reserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    uintptr_t start = roundUp(reinterpret_cast<uintptr_t>(mapping), alignment);
    // MAP_FIXED replaces the reserved pages in place; what is left around the block stays
    // inaccessible.
    void* address = mmap(reinterpret_cast<void*>(start), size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
    if (address == MAP_FAILED) {
        munmap(mapping, reserve);
        close(fd);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(table().lock);
    table().blocks[start] = {size, fd, mapping, reserve};
    return address;
}

bool free(void* address)
{
    if (!address)
        return false;
    Block block;
    {
        std::lock_guard<std::mutex> guard(table().lock);
        auto found = table().blocks.find(reinterpret_cast<uintptr_t>(address));
        if (found == table().blocks.end())
            return false;
        block = found->second;
        // The record goes before the memory does: once unmapped, the same address may come back
        // from another allocate(), whose new record a late erase would remove.
        table().blocks.erase(found);
    }
    munmap(block.mapping, block.mappingSize);
    close(block.fd);
    return true;
}

bool find(const void* address, size_t length, int& fd, uint64_t& pageOffset)
{
    uintptr_t start = reinterpret_cast<uintptr_t>(address);
    std::lock_guard<std::mutex> guard(table().lock);
    auto after = table().blocks.upper_bound(start);
    if (after == table().blocks.begin())
        return false;
    auto block = std::prev(after);
    uintptr_t offset = start - block->first;
    // A range that ends exactly at the block's end passes; the second test catches a sum that
    // wrapped around.
    if (offset + length > block->second.size || offset + length < offset)
        return false;
    // The descriptor still belongs to the block: the caller must not close it, and free() ends it.
    fd = block->second.fd;
    pageOffset = offset & ~uintptr_t(pageSize() - 1);
    return true;
}

}  // namespace Kernel::SharedMemory
