// A served program's memory as the kernel reaches it.
#include "RemoteTaskMemory.h"

#include <IOKit/IOLib.h>
#include <IOKitWire/WireDecoder.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace KernelHostTransport {

namespace {

using Wire::Decoder;
using Wire::Encoder;
using Wire::Type;

// Long enough for a program busy in its own work, short enough that a stuck one holds up a transfer briefly.
constexpr std::chrono::milliseconds kAnswerTime{5000};

}  // namespace

// The program's memory is reached only through its memory file or its socket, never by its process id: an exec
// keeps the pid (and the process descriptor shows it alive) but gives the process a new address space, perhaps a
// set-user-ID program's, and nothing tells without a race whether the pid still runs the program that connected.
// The system binds a memory file to the address space it was opened in, so after an exec the file reaches
// nothing; on the socket, the program's own stand-in answers with what it holds. Reading by pid would be about
// twice as fast.
bool RemoteTaskMemory::adoptMemoryFile(Wire::File file)
{
    // The file must be the memory of the peer itself: a file of the peer's choosing would let it pose as memory.
    char link[64] = {};
    std::string fdPath = "/proc/self/fd/" + std::to_string(file.get());
    ssize_t size = ::readlink(fdPath.c_str(), link, sizeof(link) - 1);
    if (m_hasMemoryFile || size <= 0 || std::string(link, size_t(size)) != "/proc/" + std::to_string(m_pid) + "/mem")
        return false;
    m_memoryFile = std::move(file);
    m_hasMemoryFile = true;
    return true;
}

bool RemoteTaskMemory::copyThroughFile(uint64_t address, void* local, size_t length, bool toProgram)
{
    // Memory files take offsets as signed numbers; no user address comes near the top bit.
    if (address > uint64_t(INT64_MAX) - length)
        return false;
    size_t done = 0;
    while (done < length) {
        char* at = static_cast<char*>(local) + done;
        off_t offset = off_t(address + done);
        ssize_t moved = toProgram ? ::pwrite(m_memoryFile.get(), at, length - done, offset)
                                  : ::pread(m_memoryFile.get(), at, length - done, offset);
        if (moved < 0 && errno == EINTR)
            continue;
        // Nothing moves once the program is gone: its memory file no longer reaches any memory.
        if (moved <= 0)
            return false;
        done += size_t(moved);
    }
    return true;
}

void RemoteTaskMemory::setBeforeRequest(std::function<void()> hook)
{
    std::lock_guard<std::mutex> guard(m_hookLock);
    m_beforeRequest = std::move(hook);
}

void RemoteTaskMemory::close()
{
    m_replies.close();
    setBeforeRequest({});
}

std::optional<Wire::Message> RemoteTaskMemory::request(Type type, const Encoder& arguments, int file)
{
    std::optional<uint64_t> id = m_replies.open();
    if (!id)
        return std::nullopt;
    {
        std::lock_guard<std::mutex> guard(m_hookLock);
        if (m_beforeRequest)
            m_beforeRequest();
    }
    if (!m_socket->send(type, *id, arguments.data(), file)) {
        m_replies.forget(*id);
        return std::nullopt;
    }
    std::optional<Wire::Message> answer = m_replies.wait(*id, kAnswerTime);
    if (!answer) {
        IOLog("kernel host: process %d does not answer for its memory; closing its connection\n", int(m_pid));
        m_socket->shutdown();
    }
    return answer;
}

bool RemoteTaskMemory::flagRequest(Type type, const Encoder& arguments)
{
    std::optional<Wire::Message> answer = request(type, arguments);
    if (!answer)
        return false;
    Decoder in(answer->payload);
    bool flag = in.flag();
    return in.finished() && flag;
}

bool RemoteTaskMemory::read(uint64_t address, void* destination, size_t length)
{
    if (length == 0)
        return true;
    if (m_hasMemoryFile)
        return copyThroughFile(address, destination, length, false);
    for (size_t done = 0; done < length;) {
        size_t piece = std::min<size_t>(length - done, Wire::kMemoryChunk);
        std::optional<Wire::Message> answer = request(Type::MemoryRead, Encoder().u64(address + done).u64(piece));
        if (!answer)
            return false;
        Decoder in(answer->payload);
        bool ok = in.flag();
        std::vector<uint8_t> bytes = in.bytes();
        if (!in.finished() || !ok || bytes.size() != piece)
            return false;
        std::memcpy(static_cast<char*>(destination) + done, bytes.data(), piece);
        done += piece;
    }
    return true;
}

bool RemoteTaskMemory::write(uint64_t address, const void* source, size_t length)
{
    if (length == 0)
        return true;
    if (m_hasMemoryFile)
        return copyThroughFile(address, const_cast<void*>(source), length, true);
    for (size_t done = 0; done < length;) {
        size_t piece = std::min<size_t>(length - done, Wire::kMemoryChunk);
        if (!flagRequest(Type::MemoryWrite,
                         Encoder().u64(address + done).bytes(static_cast<const char*>(source) + done, piece)))
            return false;
        done += piece;
    }
    return true;
}

bool RemoteTaskMemory::isMapped(uint64_t address, size_t length)
{
    return flagRequest(Type::MemoryIsMapped, Encoder().u64(address).u64(length));
}

std::string RemoteTaskMemory::describeMappings(uint64_t address, size_t length, bool forWrite)
{
    std::optional<Wire::Message> answer =
        request(Type::MemoryDescribeMappings, Encoder().u64(address).u64(length).u8(forWrite));
    if (!answer)
        return {};
    Decoder in(answer->payload);
    std::string description = in.string();
    return in.finished() ? description : std::string();
}

uint64_t RemoteTaskMemory::mapShared(int fd, uint64_t offset, size_t length, bool readOnly)
{
    std::optional<Wire::Message> answer =
        request(Type::MemoryMapShared, Encoder().u64(offset).u64(length).u8(readOnly), fd);
    if (!answer)
        return 0;
    Decoder in(answer->payload);
    uint64_t address = in.u64();
    return in.finished() ? address : 0;
}

void RemoteTaskMemory::unmapShared(uint64_t address, size_t length)
{
    flagRequest(Type::MemoryUnmapShared, Encoder().u64(address).u64(length));
}

}  // namespace KernelHostTransport
