// The kernel host that runs inside a program. It lives beside the emulated machine, in its own library, which
// libIOKit.so loads from its own folder the first time a program runs its machine embedded, as it loads the kernel
// extensions; the user-space IOKit itself links nothing of the machine.
#pragma once

#include <IOKitLib/Transport.h>

namespace IOKitLib {

constexpr const char* kEmbeddedHostLibrary = "libHL40KernelHostTransport.so";
// The library's entry, with C linkage: a new embedded transport, owned by the caller. It boots the program's
// machine unless a kernel already runs in the process (a test's).
constexpr const char* kEmbeddedHostEntry = "HL40CreateEmbeddedTransport";
using CreateEmbeddedTransport = Transport* (*)();

}  // namespace IOKitLib
