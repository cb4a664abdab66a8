// The folder a shared library was loaded from, for the libraries it loads from beside itself.
#pragma once

#include <string>

namespace Machine {

// The folder of the library holding `symbol`, with its trailing slash; empty if unknown.
std::string libraryFolder(const void* symbol);

}  // namespace Machine
