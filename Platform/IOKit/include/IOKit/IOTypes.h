// Basic types of the kernel's I/O interfaces.
#pragma once

#include <IOKit/IOReturn.h>
#include <libkern/OSTypes.h>

#include <cstddef>
#include <cstdint>

typedef UInt32 IOOptionBits;
typedef uint64_t IOByteCount;
typedef uint64_t IOByteCount64;
typedef UInt32 IOItemCount;
typedef uintptr_t IOVirtualAddress;
typedef uint64_t IOPhysicalAddress;
typedef uint64_t IOPhysicalAddress64;
typedef uint64_t IOPhysicalLength;
typedef uint64_t mach_vm_address_t;
typedef uint64_t mach_vm_size_t;
typedef uintptr_t vm_address_t;
typedef size_t vm_size_t;

// Absolute time counts nanoseconds of the machine clock.
typedef uint64_t AbsoluteTime;

// Opaque handles of tasks and kernel threads.
typedef struct task* task_t;
typedef struct thread* thread_t;
typedef thread_t IOThread;

#define TASK_NULL ((task_t)0)
#define THREAD_NULL ((thread_t)0)

typedef int IOInterruptState;

// Options of mappings, shared by the kernel and programs (IOConnectMapMemory).
constexpr IOOptionBits kIOMapAnywhere = 0x00000001;
constexpr IOOptionBits kIOMapDefaultCache = 0x00000000;
constexpr IOOptionBits kIOMapInhibitCache = 0x00000100;
constexpr IOOptionBits kIOMapWriteThruCache = 0x00000200;
constexpr IOOptionBits kIOMapCopybackCache = 0x00000300;
constexpr IOOptionBits kIOMapWriteCombineCache = 0x00000400;
constexpr IOOptionBits kIOMapCacheMask = 0x00000700;
constexpr IOOptionBits kIOMapReadOnly = 0x00001000;
constexpr IOOptionBits kIOMapStatic = 0x01000000;
constexpr IOOptionBits kIOMapReference = 0x02000000;
constexpr IOOptionBits kIOMapUnique = 0x04000000;
