// The package's kernel extensions for the embedded machine of a program that brought none of its own.
#pragma once

#include <string>

namespace KernelHostTransport {

// Loads libHL40KernelExtensions.so from the folder of this library, which is libIOKit.so's (once; it stays loaded),
// so that its classes and personalities register before the machine boots. False, with `error`, when it cannot be loaded.
bool loadKernelExtensions(std::string& error);

}  // namespace KernelHostTransport
