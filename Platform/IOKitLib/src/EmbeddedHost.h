// The program's own kernel host, from the library that holds it.
#pragma once

#include <IOKitLib/Transport.h>

#include <memory>

namespace IOKitLib {

// Loads the kernel host's library from the folder of this library (once; it stays loaded) and makes its embedded
// transport. A program without that library cannot run: it ends, saying why.
std::unique_ptr<Transport> createEmbeddedTransport();

}  // namespace IOKitLib
