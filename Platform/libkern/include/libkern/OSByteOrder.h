// Byte swapping and little/big-endian reads and writes; the 32-bit little-endian accessors also reach device
// registers: an address inside a registered device window goes to the device, any other to plain memory.
#pragma once

#include <libkern/OSTypes.h>

#include <cstddef>
#include <cstring>

namespace libkern_device {
// True when the address lies in a device window and the access went to the device.
bool read32(const volatile void* address, UInt32& value);
// OSWriteLittleInt32 asks this first and touches plain memory only on false, so a device register
// is not also written as memory.
bool write32(volatile void* address, UInt32 value);
}  // namespace libkern_device

// Swapping 0x1234 gives 0x3412, and swapping again restores it, so the same function serves both
// directions of the big-endian macros.
inline UInt16 OSSwapInt16(UInt16 v) { return __builtin_bswap16(v); }
inline UInt32 OSSwapInt32(UInt32 v) { return __builtin_bswap32(v); }
inline UInt64 OSSwapInt64(UInt64 v) { return __builtin_bswap64(v); }

// The host is little-endian.
#define OSSwapHostToLittleInt16(x) ((UInt16)(x))
// The cast still cuts wider arguments: 0x112345678 becomes 0x12345678.
#define OSSwapHostToLittleInt32(x) ((UInt32)(x))
#define OSSwapHostToLittleInt64(x) ((UInt64)(x))
#define OSSwapLittleToHostInt16(x) ((UInt16)(x))
#define OSSwapLittleToHostInt32(x) ((UInt32)(x))
#define OSSwapLittleToHostInt64(x) ((UInt64)(x))
#define OSSwapHostToBigInt16(x) OSSwapInt16(x)
#define OSSwapHostToBigInt32(x) OSSwapInt32(x)
#define OSSwapHostToBigInt64(x) OSSwapInt64(x)
#define OSSwapBigToHostInt16(x) OSSwapInt16(x)
#define OSSwapBigToHostInt32(x) OSSwapInt32(x)
#define OSSwapBigToHostInt64(x) OSSwapInt64(x)

namespace libkern_byteorder {
// memcpy accepts any alignment, where a direct T access to a misaligned address would be
// undefined. The cast drops volatile, so this does not promise a single access.
template <class T>
inline T load(const volatile void* base, uintptr_t offset)
{
    T value;
    std::memcpy(&value, const_cast<const char*>(static_cast<const volatile char*>(base)) + offset, sizeof value);
    return value;
}

// Copies the value's bytes in host order, so big-endian callers swap first.
template <class T>
inline void store(volatile void* base, uintptr_t offset, T value)
{
    std::memcpy(const_cast<char*>(static_cast<volatile char*>(base)) + offset, &value, sizeof value);
}
}  // namespace libkern_byteorder

// Tries three ways in order: the device window, one aligned volatile load, then a byte copy for
// unaligned addresses. The offset counts bytes.
inline UInt32 OSReadLittleInt32(const volatile void* base, uintptr_t offset)
{
    const volatile char* address = static_cast<const volatile char*>(base) + offset;
    UInt32 value;
    if (libkern_device::read32(address, value))
        return value;
    // Base 0x1000 with offset 6 gives 0x1006, and 0x1006 % 4 is 2, so the byte copy is used;
    // offset 8 leaves 0 and takes the single load.
    if (reinterpret_cast<uintptr_t>(address) % sizeof(UInt32) == 0)
        return *reinterpret_cast<const volatile UInt32*>(address);  // shared memory may change under us
    return libkern_byteorder::load<UInt32>(base, offset);
}

inline void OSWriteLittleInt32(volatile void* base, uintptr_t offset, UInt32 value)
{
    volatile char* address = static_cast<volatile char*>(base) + offset;
    if (libkern_device::write32(address, value))
        return;
    // The volatile store keeps the compiler from dropping or merging the write; an unaligned
    // address is copied instead.
    if (reinterpret_cast<uintptr_t>(address) % sizeof(UInt32) == 0)
        *reinterpret_cast<volatile UInt32*>(address) = value;
    else
        libkern_byteorder::store(base, offset, value);
}

// Goes straight to memory: unlike the 32-bit little-endian pair, the 16-bit, 64-bit and big-endian
// accessors do not check for a device window.
inline UInt16 OSReadLittleInt16(const volatile void* base, uintptr_t offset)
{
    return libkern_byteorder::load<UInt16>(base, offset);
}
inline UInt64 OSReadLittleInt64(const volatile void* base, uintptr_t offset)
{
    return libkern_byteorder::load<UInt64>(base, offset);
}
inline UInt16 OSReadBigInt16(const volatile void* base, uintptr_t offset)
{
    return OSSwapInt16(libkern_byteorder::load<UInt16>(base, offset));
}
inline UInt32 OSReadBigInt32(const volatile void* base, uintptr_t offset)
{
    // Bytes 12 34 56 78 load as 0x78563412 on this host, and the swap gives 0x12345678.
    return OSSwapInt32(libkern_byteorder::load<UInt32>(base, offset));
}
inline UInt64 OSReadBigInt64(const volatile void* base, uintptr_t offset)
{
    return OSSwapInt64(libkern_byteorder::load<UInt64>(base, offset));
}
inline void OSWriteLittleInt16(volatile void* base, uintptr_t offset, UInt16 value)
{
    libkern_byteorder::store(base, offset, value);
}
inline void OSWriteLittleInt64(volatile void* base, uintptr_t offset, UInt64 value)
{
    libkern_byteorder::store(base, offset, value);
}
inline void OSWriteBigInt16(volatile void* base, uintptr_t offset, UInt16 value)
{
    libkern_byteorder::store(base, offset, OSSwapInt16(value));
}
inline void OSWriteBigInt32(volatile void* base, uintptr_t offset, UInt32 value)
{
    // Swapped before the store, so 0x12345678 is laid out as bytes 12 34 56 78.
    libkern_byteorder::store(base, offset, OSSwapInt32(value));
}
inline void OSWriteBigInt64(volatile void* base, uintptr_t offset, UInt64 value)
{
    libkern_byteorder::store(base, offset, OSSwapInt64(value));
}
