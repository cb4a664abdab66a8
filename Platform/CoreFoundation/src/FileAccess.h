// File access of preferences and file URLs: whole-file reads, atomic replacement, the folder lock between processes.
#pragma once

#include <string>
#include <sys/types.h>

namespace CF {

enum class ReadResult { Read, Missing, Failed };
ReadResult readWholeFile(const std::string& path, std::string& contents);

// Creates the folder and its missing parents with `mode`.
bool makeFolders(const std::string& folder, mode_t mode);

// Writes a temporary file beside the target, flushes it to disk, then renames it over the target, so that
// readers (and a crash) see the old file or the new one, never a part. On failure errno tells why.
bool replaceFileAtomically(const std::string& folder, const std::string& name, const std::string& contents,
                           mode_t mode, std::string& error);

// An exclusive lock on a folder, held by one process at a time while it reads, merges and replaces a file in it.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

}  // namespace CF
