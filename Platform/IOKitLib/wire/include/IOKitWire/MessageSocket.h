// One end of the remote transport's Unix socket: whole messages in and out, each with at most one file
// descriptor, sends from any thread, receives from one.
#pragma once

#include <IOKitWire/Wire.h>

#include <sys/types.h>

#include <mutex>
#include <vector>

namespace IOKitLib::Wire {

// A file descriptor that closes with its owner.
class File {
public:
    File() = default;
    explicit File(int fd) : m_fd(fd) {}
    File(File&& other) noexcept : m_fd(other.release()) {}
    File& operator=(File&& other) noexcept;
    ~File() { reset(); }
    int get() const { return m_fd; }
    int release();
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

struct Message {
    Type type{};
    uint64_t id = 0;
    std::vector<uint8_t> payload;
    File file;
};

class MessageSocket {
public:
    explicit MessageSocket(int fd) : m_fd(fd) {}

    // False once the peer is gone or the socket was shut down. `file` (not taken over) goes with the message.
    bool send(Type type, uint64_t id, const std::vector<uint8_t>& payload, int file = -1);
    // False at the end of the stream, on an error, or for a message no sound peer sends: a size above
    // kMaxPayload, unknown flags, or a type outside [first, last]. Files that come without a message that
    // announces one are closed.
    bool receive(Message& message, Type first, Type last);

    // Waits up to `milliseconds` (-1: no bound) until a message or the end of the stream can be read, reading
    // nothing; true when one can.
    bool waitReadable(int milliseconds) const;
    // Sends that cannot go on within `seconds` fail (a peer that stopped reading).
    void setSendTimeout(int seconds);
    // Ends both directions: a blocked receive or send returns false.
    void shutdown();
    // The peer's process, user and group, as the system saw them at connect.
    bool peerCredentials(pid_t& pid, uid_t& uid, gid_t& gid) const;
    int fd() const { return m_fd.get(); }

private:
    bool readFully(void* buffer, size_t size, std::vector<File>* files);
    bool writeAll(const void* header, size_t headerSize, const std::vector<uint8_t>& payload, int file);

    File m_fd;
    std::mutex m_sendLock;
};

}  // namespace IOKitLib::Wire
