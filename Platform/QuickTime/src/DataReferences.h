// Data references of movies built in memory: a handle holding a file's absolute path.
#pragma once

#include <QuickTime/Movies.h>

#include <string>

namespace QuickTimeLayer {

// The file a data reference names; empty when it is no file reference this layer made.
std::string dataReferencePath(Handle dataRef, OSType dataRefType);

}  // namespace QuickTimeLayer
