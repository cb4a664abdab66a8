// The remote transport: programs reach a kernel host daemon over a Unix socket when HL40_KERNEL_HOST_SOCKET is
// set (the daemon serves them with <KernelHost/KernelHostServer.h>).
#pragma once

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

}  // namespace IOKitLib::Remote
