// The memory of a program that the kernel host serves, as the kernel's task-memory seam: copies through the
// program's memory file when it sent one, else requests that the program's stand-in answers on its connection;
// shared kernel memory goes to the program as a file that it maps.
#pragma once

#include "IOKitNames.h"

#include <IOKitWire/MessageSocket.h>
#include <IOKitWire/ReplyTable.h>
#include <IOKitWire/WireEncoder.h>
#include <Kernel/TaskMemory.h>

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace KernelHostTransport {

class RemoteTaskMemory : public Kernel::TaskMemory {
public:
    RemoteTaskMemory(std::shared_ptr<Wire::MessageSocket> socket, pid_t pid) : m_socket(std::move(socket)), m_pid(pid)
    {
    }

    // Takes the program's memory file when it is this program's own; false for anything else.
    bool adoptMemoryFile(Wire::File file);
    // A memory reply of the program; false when no request waits for it.
    bool takeReply(Wire::Message reply) { return m_replies.fulfill(std::move(reply)); }
    // Runs before each request that the program answers on its connection, so that its connection is read then;
    // never after close.
    void setBeforeRequest(std::function<void()> hook);
    // The connection ended: every request fails from now on.
    void close();

    bool read(uint64_t address, void* destination, size_t length) override;
    bool write(uint64_t address, const void* source, size_t length) override;
    bool isMapped(uint64_t address, size_t length) override;
    // The program describes its own mappings: what it answers binds only the writing back of its own memory.
    std::string describeMappings(uint64_t address, size_t length, bool forWrite) override;
    uint64_t mapShared(int fd, uint64_t offset, size_t length, bool readOnly) override;
    void unmapShared(uint64_t address, size_t length) override;

private:
    // One request and its answer; a program that does not answer in time loses its connection.
    std::optional<Wire::Message> request(Wire::Type type, const Wire::Encoder& arguments, int file = -1);
    bool flagRequest(Wire::Type type, const Wire::Encoder& arguments);
    bool copyThroughFile(uint64_t address, void* local, size_t length, bool toProgram);

    std::shared_ptr<Wire::MessageSocket> m_socket;
    pid_t m_pid;
    Wire::ReplyTable m_replies;
    Wire::File m_memoryFile;
    std::atomic<bool> m_hasMemoryFile{false};
    std::mutex m_hookLock;
    std::function<void()> m_beforeRequest;
};

}  // namespace KernelHostTransport
