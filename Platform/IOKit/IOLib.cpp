// The kernel library: the kernel log, memory with size checks, delays, sleeps and machine time.
#include <IOKit/IOLib.h>

#include "SharedMemory.h"

#include <Machine/Clock.h>
#include <Machine/Log.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Each block carries its size (and, for aligned blocks, the start of the allocation) just before it, so that
// IOFree can check the size it is given.
struct BlockHeader {
    void* allocation;
    vm_size_t size;
};
// Distance from the header to the address handed out. It is also the smallest alignment allocate
// uses, so the gap before the address has room for the header.
constexpr vm_size_t kHeaderSpace = 16;
// From this size on, allocate turns to SharedMemory. release compares the size stored in the
// header with the same limit, so a wrong size from the caller does not change which allocator gets
// the block back.
constexpr vm_size_t kShareableSize = 1 << 20;
static_assert(sizeof(BlockHeader) <= kHeaderSpace);

BlockHeader* headerOf(void* address)
{
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(address) - kHeaderSpace);
}

// Asks for one alignment unit more than the size and returns the address just past that unit, so
// the result stays aligned and the header fits right below it. With size 100 and alignment 64, 164
// bytes are allocated, the caller gets allocation + 64 and the header sits at allocation + 48.
void* allocate(vm_size_t size, vm_size_t alignment)
{
    if (alignment < kHeaderSpace)
        alignment = kHeaderSpace;
    // The mask test refuses an alignment that is not a power of two; the size test keeps size +
    // alignment from wrapping round to a small number.
    if ((alignment & (alignment - 1)) != 0 || size > SIZE_MAX - 2 * alignment)
        return nullptr;
    void* allocation = nullptr;
    // Large blocks (a capture ring, say) live in memory files, so that a client can map them.
    if (size >= kShareableSize)
        allocation = Kernel::SharedMemory::allocate(size + alignment, alignment);
    else if (posix_memalign(&allocation, alignment, size + alignment) != 0)
        return nullptr;
    if (!allocation)
        return nullptr;
    void* address = static_cast<char*>(allocation) + alignment;
    *headerOf(address) = {allocation, size};
    return address;
}

void release(void* address, vm_size_t size, const char* function)
{
    if (!address)
        return;
    BlockHeader* header = headerOf(address);
    // A mismatch is logged but does not stop the free, which relies on the start and size in the
    // header.
    if (header->size != size)
        IOLog("%s - size %zu does not match the %zu bytes allocated\n", function, size_t(size), size_t(header->size));
    if (header->size < kShareableSize || !Kernel::SharedMemory::free(header->allocation))
        std::free(header->allocation);
}

}  // namespace

void IOLogv(const char* format, va_list arguments)
{
    char buffer[1024];
    va_list copy;
    // vsnprintf uses up the list it is given, so the first attempt runs on a copy and leaves the
    // original for a second pass.
    va_copy(copy, arguments);
    int length = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (length < 0)
        return;
    // A length of 1024 or more means the text was cut to make room for the terminator; it is then
    // formatted again in a string of the right size.
    if (size_t(length) < sizeof buffer) {
        Machine::Log::write(std::string_view(buffer, size_t(length)));
        return;
    }
    std::string line(size_t(length) + 1, '\0');
    std::vsnprintf(line.data(), line.size(), format, arguments);
    // Drops the extra byte that held the terminator, so that it does not reach the log.
    line.resize(size_t(length));
    Machine::Log::write(line);
}

void IOLog(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    IOLogv(format, arguments);
    va_end(arguments);
}

void* IOMalloc(vm_size_t size)
{
    return allocate(size, 0);
}

void* IOMallocZero(vm_size_t size)
{
    void* address = allocate(size, 0);
    if (address)
        std::memset(address, 0, size);
    return address;
}

void IOFree(void* address, vm_size_t size)
{
    release(address, size, "IOFree");
}

void* IOMallocAligned(vm_size_t size, vm_size_t alignment)
{
    return allocate(size, alignment);
}

void IOFreeAligned(void* address, vm_size_t size)
{
    release(address, size, "IOFreeAligned");
}

void IODelay(unsigned microseconds)
{
    // Widened before the multiplication: 5,000,000 microseconds are 5,000,000,000 nanoseconds,
    // more than 32 bits hold.
    Machine::spinFor(Machine::Time(microseconds) * Machine::kNanosPerMicro);
}

void IOPause(unsigned nanoseconds)
{
    Machine::spinFor(nanoseconds);
}

void IOSleep(unsigned milliseconds)
{
    Machine::reportIfMustNotBlock("IOSleep");
    Machine::sleepFor(Machine::Time(milliseconds) * Machine::kNanosPerMilli);
}

void clock_get_uptime(uint64_t* result)
{
    *result = Machine::Clock::get().now();
}

uint64_t mach_absolute_time()
{
    return Machine::Clock::get().now();
}

// Absolute time is counted in nanoseconds here, so both conversions just copy the value.
void nanoseconds_to_absolutetime(uint64_t nanoseconds, uint64_t* result)
{
    *result = nanoseconds;
}

void absolutetime_to_nanoseconds(uint64_t abstime, uint64_t* result)
{
    *result = abstime;
}

void clock_interval_to_absolutetime_interval(uint32_t interval, uint32_t scaleFactor, uint64_t* result)
{
    *result = uint64_t(interval) * scaleFactor;
}

void clock_interval_to_deadline(uint32_t interval, uint32_t scaleFactor, uint64_t* result)
{
    clock_absolutetime_interval_to_deadline(uint64_t(interval) * scaleFactor, result);
}

void clock_absolutetime_interval_to_deadline(uint64_t abstime, uint64_t* result)
{
    *result = Machine::Clock::get().now() + abstime;
}

void clock_get_system_nanotime(uint32_t* seconds, uint32_t* nanoseconds)
{
    Machine::Time now = Machine::Clock::get().now();
    *seconds = uint32_t(now / Machine::kNanosPerSecond);
    *nanoseconds = uint32_t(now % Machine::kNanosPerSecond);
}
