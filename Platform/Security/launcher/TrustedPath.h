// Opening a file that only root can have put where it is.
#pragma once

#include <string>

namespace Security {

// Opens the regular file at the absolute path for reading (O_CLOEXEC) when no part of the path is a link, every
// folder on the way from "/" is root's and only root may change what it holds (or it is sticky, so that nobody
// else may replace root's entries), and the file is root's and neither its group nor others may write it.
// Returns the descriptor, or -1 with `error` saying which part failed.
int openRootControlled(const std::string& path, std::string& error);

// Reads such a file whole; false with `error` set when it cannot be opened so, is larger or cannot be read.
bool readRootControlled(const std::string& path, size_t maximumSize, std::string& text, std::string& error);

}  // namespace Security
