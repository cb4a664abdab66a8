// The kernel host's listening socket and its connections.
#include <KernelHost/KernelHostServer.h>

#include "ServerSession.h"

#include <IOKit/IOLib.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>

namespace KernelHostTransport {

namespace {

// Connections served at once; more are refused, so that a flood of them cannot exhaust the kernel host.
constexpr size_t kMaxSessions = 256;

bool makeAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    // The size must stay below that of sun_path because the copy takes the terminating zero too:
    // with the 108 bytes Linux has there, a path of 107 characters is the longest that fits.
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// True when a server answers on the socket at `address`.
bool isServed(const sockaddr_un& address)
{
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool served = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(probe);
    return served;
}

// A folder where nobody but us (or the administrator) can replace the socket with one of their own.
bool isSafeFolder(const std::string& folder)
{
    struct stat status;
    // lstat does not follow links, so a symbolic link to a folder is refused, even when its target
    // would pass.
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    bool owned = status.st_uid == geteuid() || status.st_uid == 0;
    bool othersWrite = status.st_mode & (S_IWGRP | S_IWOTH);
    // With the sticky bit, others may add files but not remove or rename ours. So a root-owned
    // folder of mode 1777 passes, while one of mode 0775 without the bit does not.
    return owned && (!othersWrite || (status.st_mode & S_ISVTX));
}

}  // namespace

// The two wake files are the ends of one pipe: stop() writes to one and run() polls the other
// beside the listener.
struct KernelHostServer::State {
    Wire::File listener;
    Wire::File wakeRead;
    Wire::File wakeWrite;
    std::list<std::unique_ptr<ServerSession>> sessions;
};

std::unique_ptr<KernelHostServer> KernelHostServer::listen(const std::string& path, std::string& error)
{
    sockaddr_un address;
    if (!makeAddress(path, address)) {
        error = "the socket path is empty or too long: " + path;
        return nullptr;
    }
    bool administrator = geteuid() == 0;
    std::string folder = path.substr(0, path.rfind('/'));
    // Only the last folder of the path is made; its parents must exist. EEXIST is no error, since
    // the check that follows judges whatever is there. Run as root, the folder and socket are open
    // to all users, otherwise to our own user alone.
    if (!folder.empty() && ::mkdir(folder.c_str(), administrator ? 0755 : 0700) != 0 && errno != EEXIST) {
        error = "cannot make " + folder + ": " + std::strerror(errno);
        return nullptr;
    }
    if (!isSafeFolder(folder.empty() ? "/" : folder)) {
        error = folder + " belongs to another user, or others may replace what it holds";
        return nullptr;
    }
    // A socket file left behind by a server that has ended refuses the probe. It is then unlinked,
    // because bind fails on a path that already exists.
    if (isServed(address)) {
        error = "another kernel host serves " + path;
        return nullptr;
    }
    ::unlink(path.c_str());
    Wire::File listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Made with no access at all, then opened to its users once it exists, so nobody connects in between.
    mode_t previous = ::umask(0777);
    int bound = ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::umask(previous);
    if (bound != 0 || ::chmod(path.c_str(), administrator ? 0666 : 0600) != 0 || ::listen(listener.get(), 64) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<KernelHostServer>(new KernelHostServer(path, listener.release()));
}

KernelHostServer::KernelHostServer(std::string path, int listener) : m_path(std::move(path)), m_state(new State)
{
    m_state->listener.reset(listener);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_state->wakeRead.reset(wake[0]);
        m_state->wakeWrite.reset(wake[1]);
    }
}

KernelHostServer::~KernelHostServer()
{
    m_state->sessions.clear();
    ServerSession::releaseRetired();
    ::unlink(m_path.c_str());
}

void KernelHostServer::stop()
{
    // The byte is never read back, so the pipe stays readable: a stop that comes before run()
    // still ends it at once. The write end does not block, and if the pipe is full the wake-up is
    // already pending.
    char byte = 1;
    ssize_t written = ::write(m_state->wakeWrite.get(), &byte, 1);
    (void)written;
}

void KernelHostServer::run()
{
    pollfd watched[2] = {{m_state->listener.get(), POLLIN, 0}, {m_state->wakeRead.get(), POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0 && errno != EINTR)
            break;
        // Looked at before the listener, so a stop wins over connections that are still waiting.
        if (watched[1].revents)
            break;
        if (!(watched[0].revents & POLLIN))
            continue;
        int connection = ::accept4(m_state->listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // Finished sessions are dropped here, when the next connection arrives, and before the
        // count: with 256 listed and 3 of them finished, the newcomer is taken.
        m_state->sessions.remove_if([](const std::unique_ptr<ServerSession>& session) { return session->finished(); });
        if (m_state->sessions.size() >= kMaxSessions) {
            IOLog("kernel host: %zu programs are connected already; refusing another\n", m_state->sessions.size());
            ::close(connection);
            continue;
        }
        m_state->sessions.push_back(std::make_unique<ServerSession>(connection));
    }
    // Each session is told to end before the first one is destroyed.
    for (auto& session : m_state->sessions)
        session->end();
    m_state->sessions.clear();
}

}  // namespace KernelHostTransport
