// The kernel host daemon's side of the remote transport (<IOKitLib/Remote.h>): the kernel that runs in this process,
// served over a Unix socket.
#pragma once

#include <memory>
#include <string>

namespace KernelHostTransport {

// Serves the kernel that runs in this process to the programs that connect to one socket, each connection a
// task with the credentials of its peer.
class KernelHostServer {
public:
    // Makes the socket's folder when missing, replaces a stale socket (one that nobody serves), and listens.
    // The administrator's socket lets every local user connect (privileges follow each peer's credentials);
    // anyone else's only its owner. Null, with `error`, when another server holds the path or it cannot be used.
    static std::unique_ptr<KernelHostServer> listen(const std::string& path, std::string& error);
    ~KernelHostServer();
    KernelHostServer(const KernelHostServer&) = delete;
    KernelHostServer& operator=(const KernelHostServer&) = delete;

    // Accepts and serves connections until stop; then closes every connection (each task dies) and returns.
    void run();
    // Ends run; safe from a signal handler.
    void stop();

    const std::string& path() const { return m_path; }

private:
    struct State;
    KernelHostServer(std::string path, int listener);

    std::string m_path;
    std::unique_ptr<State> m_state;
};

}  // namespace KernelHostTransport
