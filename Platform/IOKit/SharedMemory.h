// Kernel memory that can be shared with tasks: each block lives in a memory file, so a client can map the same
// pages (embedded: a second view in this process; remote: the file goes to the client).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Kernel::SharedMemory {

// Zero-filled, page-granular memory aligned to `alignment` (at least a page); null on failure.
void* allocate(size_t size, size_t alignment);
// True when `address` started a shared block (now gone).
bool free(void* address);

// The memory file and the page-aligned file offset that hold the page of `address`, when the range
// [address, address + length) lies inside one shared block.
bool find(const void* address, size_t length, int& fd, uint64_t& pageOffset);

size_t pageSize();

}  // namespace Kernel::SharedMemory
