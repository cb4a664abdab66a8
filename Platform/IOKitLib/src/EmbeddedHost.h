// The program's own kernel host, from the library that holds it.
#pragma once

#include <IOKitLib/Transport.h>

#include <memory>

namespace IOKitLib {

// Loads the kernel host's library from the folder of this library (once; it stays loaded) and makes its embedded
// transport. Without that library it says why on standard error and gives a transport whose every call answers
// kIOReturnNotFound.
std::unique_ptr<Transport> createEmbeddedTransport();

}  // namespace IOKitLib
