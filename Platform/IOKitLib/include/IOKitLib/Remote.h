// The remote transport: programs reach a kernel host daemon over a Unix socket when HL40_KERNEL_HOST_SOCKET is
// set, and the daemon serves them with KernelHostServer.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace IOKitLib::Remote {

constexpr const char* kSocketVariable = "HL40_KERNEL_HOST_SOCKET";

// The socket of the kernel host that serves every program: $XDG_RUNTIME_DIR/hl40/kernel-host.socket, else
// /run/hl40/kernel-host.socket for the administrator and /tmp/hl40-<uid>/kernel-host.socket for others.
std::string defaultSocketPath();
// The socket that programs use: the variable's value (its default when empty); nothing when it is unset, and
// programs then run their kernel host embedded.
std::optional<std::string> configuredSocketPath();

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

}  // namespace IOKitLib::Remote
