// Framing of the remote transport's messages on a Unix stream socket, with file descriptors beside them.
#include <IOKitWire/MessageSocket.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace IOKitLib::Wire {

// Moves messages as a 16-byte header and then the payload over a stream that may split either at
// any byte. send builds the header and writeAll loops until both parts are out; receive calls
// readFully for the header and then for each step of the payload. A descriptor travels with the
// header and is held on arrival by a File, which closes what it still owns. When a transfer fails
// partway, the stream stands inside a message and nothing here looks for the next header.
File& File::operator=(File&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

// The caller becomes responsible for closing the result; the destructor then finds -1 and closes
// nothing.
int File::release()
{
    return std::exchange(m_fd, -1);
}

// The old descriptor is closed before the new one is stored, so `fd` must not be the number
// already held.
void File::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

bool MessageSocket::send(Type type, uint64_t id, const std::vector<uint8_t>& payload, int file)
{
    // Refused before a byte is written, so the stream still stands between two messages.
    if (payload.size() > kMaxPayload)
        return false;
    Header header{uint32_t(payload.size()), uint16_t(type), uint16_t(file >= 0 ? kCarriesFile : 0), id};
    // Held for the whole message: writeAll may need several sendmsg calls, and another sender's
    // bytes between them would break the framing.
    std::lock_guard<std::mutex> guard(m_sendLock);
    return writeAll(&header, sizeof(header), payload, file);
}

bool MessageSocket::writeAll(const void* header, size_t headerSize, const std::vector<uint8_t>& payload, int file)
{
    iovec parts[2] = {{const_cast<void*>(header), headerSize},
                      {const_cast<uint8_t*>(payload.data()), payload.size()}};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    // The file rides on the header's first byte, so the receiver takes it with the header.
    if (file >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        cmsghdr* rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &file, sizeof(int));
    }
    size_t left = headerSize + payload.size();
    while (left > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE would by
        // default end the process.
        ssize_t sent = ::sendmsg(m_fd.get(), &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        left -= size_t(sent);
        // The descriptor goes out with the first successful sendmsg only; leaving it set would
        // send the peer another copy with the next piece.
        message.msg_control = nullptr;
        message.msg_controllen = 0;
        // Move past what went out.
        size_t done = size_t(sent);
        // With a 16-byte header and 100 bytes of payload, a send of 50 drops the header part,
        // leaves done at 34 and moves the payload part on by 34, so 66 bytes remain.
        while (message.msg_iovlen > 0 && done >= message.msg_iov->iov_len) {
            done -= message.msg_iov->iov_len;
            ++message.msg_iov;
            --message.msg_iovlen;
        }
        if (message.msg_iovlen > 0) {
            message.msg_iov->iov_base = static_cast<char*>(message.msg_iov->iov_base) + done;
            message.msg_iov->iov_len -= done;
        }
    }
    return true;
}

bool MessageSocket::readFully(void* buffer, size_t size, std::vector<File>* files)
{
    size_t done = 0;
    while (done < size) {
        iovec part{static_cast<char*>(buffer) + done, size - done};
        // Room for more than the single descriptor a message may carry lets receive notice a
        // surplus.
        alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        // MSG_CMSG_CLOEXEC marks descriptors as they arrive, leaving no moment in which a program
        // started by another thread could inherit them.
        ssize_t got = ::recvmsg(m_fd.get(), &message, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            // cmsg_len includes the control header, so CMSG_LEN(0) comes off first: 8 bytes of
            // data make 2 descriptors.
            size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                // Owned at once, so that a descriptor arriving with the payload, where `files` is
                // null, closes at the end of this pass.
                File received(fd);
                if (files)
                    files->push_back(std::move(received));
            }
        }
        done += size_t(got);
    }
    return true;
}

bool MessageSocket::receive(Message& message, Type first, Type last)
{
    Header header;
    std::vector<File> files;
    if (!readFully(&header, sizeof(header), &files))
        return false;
    // These checks come before the payload is allocated or read.
    if (header.size > kMaxPayload || (header.flags & ~kCarriesFile) || header.type < uint16_t(first) ||
        header.type > uint16_t(last))
        return false;
    bool carriesFile = header.flags & kCarriesFile;
    if (carriesFile && files.size() != 1)
        return false;
    message.type = Type(header.type);
    message.id = header.id;
    // Assigned in both cases, so that a reused Message closes the descriptor it held from before.
    message.file = carriesFile ? std::move(files.front()) : File();
    // The payload grows as it arrives, so that a size a peer announces and never sends costs little.
    constexpr size_t kStep = 1u << 20;
    message.payload.clear();
    while (message.payload.size() < header.size) {
        size_t at = message.payload.size();
        // A payload of 2.5 MiB grows to 1, 2 and then 2.5 MiB, each step filled before the next.
        message.payload.resize(std::min<size_t>(header.size, at + kStep));
        if (!readFully(message.payload.data() + at, message.payload.size() - at, nullptr))
            return false;
    }
    return true;
}

bool MessageSocket::waitReadable(int milliseconds) const
{
    pollfd readable{m_fd.get(), POLLIN, 0};
    int ready;
    do
        ready = ::poll(&readable, 1, milliseconds);
    while (ready < 0 && errno == EINTR);
    // Only a timeout gives 0. An error or a hang-up counts as readable, so that the caller's next
    // receive meets it.
    return ready != 0;
}

void MessageSocket::setSendTimeout(int seconds)
{
    timeval timeout{seconds, 0};
    ::setsockopt(m_fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
}

// The descriptor stays open, because closing it under a thread blocked in recvmsg could let the
// system reuse its number.
void MessageSocket::shutdown()
{
    ::shutdown(m_fd.get(), SHUT_RDWR);
}

bool MessageSocket::peerCredentials(pid_t& pid, uid_t& uid, gid_t& gid) const
{
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(m_fd.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    pid = credentials.pid;
    uid = credentials.uid;
    gid = credentials.gid;
    return true;
}

}  // namespace IOKitLib::Wire
