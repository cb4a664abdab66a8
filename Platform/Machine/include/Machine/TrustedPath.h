// Opening a file or folder that only root can have put where it is: what a privileged process may load.
#pragma once

#include <cstddef>
#include <string>

namespace Machine {

// Opens the regular file at the absolute path for reading (O_CLOEXEC) when no part of the path is a link, every
// folder on the way from "/" is root's and only root may change what it holds (or it is sticky, so that nobody
// else may replace root's entries), and the file is root's and neither its group nor others may write it.
// Returns the descriptor, or -1 with `error` saying which part failed.
int openRootControlled(const std::string& path, std::string& error);

// The same walk to a folder, opened for listing: the folder itself must be root's and writable by nobody else,
// sticky or not, since anyone could add entries to a sticky one.
int openRootControlledFolder(const std::string& path, std::string& error);

// Whether openRootControlledFolder would open the folder.
bool isRootControlledFolder(const std::string& path);

// Reads such a file whole; false with `error` set when it cannot be opened so, is larger or cannot be read.
bool readRootControlled(const std::string& path, size_t maximumSize, std::string& text, std::string& error);

}  // namespace Machine
