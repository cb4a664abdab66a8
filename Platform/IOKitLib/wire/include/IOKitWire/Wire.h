// The remote transport's messages: a fixed header, then a payload of at most kMaxPayload bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace IOKitLib::Wire {

enum class Type : uint16_t {
    // From a program to the kernel host. Each call but Release and MemoryFile gets one Reply with its id.
    MemoryFile = 1,  // carries the program's memory file (the fast path to its memory); no reply
    Release,         // no reply
    WaitQuiet,
    MatchingServices,
    RegistryRoot,
    ChildEntries,
    EntryIdentity,
    EntryConformsTo,
    EntryProperties,
    EntryProperty,
    OpenConnection,
    CloseConnection,
    CallMethod,
    MapMemory,
    UnmapMemory,
    AddMatchingNotification,
    AddInterestNotification,
    MemoryReply,  // the answer to one of the kernel host's memory requests, with its id
    MachineControl,
    LastFromProgram = MachineControl,

    // From the kernel host to a program.
    Reply = 64,
    Event,
    MemoryRead,
    MemoryWrite,
    MemoryIsMapped,
    MemoryMapShared,  // carries the memory file to map
    MemoryUnmapShared,
    MemoryDescribeMappings,
    LastFromHost = MemoryDescribeMappings,
};

struct Header {
    uint32_t size;  // of the payload
    uint16_t type;
    uint16_t flags;
    uint64_t id;
};
static_assert(sizeof(Header) == 16);
static_assert(offsetof(Header, type) == 4 && offsetof(Header, flags) == 6 && offsetof(Header, id) == 8);

// The message carries one file descriptor.
constexpr uint16_t kCarriesFile = 1;

// Large enough for a method's out-of-line structure or a frame, small enough that a hostile size costs little.
constexpr uint32_t kMaxPayload = 64u << 20;
// Memory travels over the socket in pieces of at most this many bytes.
constexpr uint32_t kMemoryChunk = 4u << 20;

}  // namespace IOKitLib::Wire
