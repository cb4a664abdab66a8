/*
 * Removes one file or empty folder, named by a path relative to a folder that is already open. The
 * path is walked name by name through descriptors, and a symbolic link, "." or ".." among its
 * folders ends the walk. Removal opens the parent this way, then unlinks the last name inside it;
 * failures are silent.
 */
#include "DescriptorRemoval.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr size_t kMaxJoinedPath = 1024;

// Splits "a/b/c" into the folder part "a/b" and the last name "c" (trailing slashes dropped).
void splitLast(std::string relative, std::string& parent, std::string& name)
{
    while (!relative.empty() && relative.back() == '/')
        relative.pop_back();
    const size_t slash = relative.rfind('/');
    parent = slash == std::string::npos ? std::string() : relative.substr(0, slash);
    name = slash == std::string::npos ? relative : relative.substr(slash + 1);
}

int openFolderAt(int folder, const char* name)
{
    return openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != "..";
}

}  // namespace

int openFolderBelow(int folder, const std::string& relative)
{
    // Walking a duplicate leaves the caller's descriptor open. The result is the caller's to
    // close, or -1 on failure; an empty path yields the duplicate itself.
    int current = dup(folder);
    size_t start = 0;
    while (current >= 0 && start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string name = relative.substr(start, end - start);
        start = end + 1;
        // Skips the empty names that leading or doubled slashes produce, so "a//b" walks like
        // "a/b".
        if (name.empty())
            continue;
        const int next = isPlainName(name) ? openFolderAt(current, name.c_str()) : -1;
        close(current);
        current = next;
    }
    return current;
}

std::vector<std::string> namesIn(int folder)
{
    std::vector<std::string> names;
    // closedir also closes the descriptor given to fdopendir, hence the duplicate.
    const int listed = dup(folder);
    DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0)
            close(listed);
        return names;
    }
    while (dirent* entry = readdir(dir))
        if (isPlainName(entry->d_name))
            names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

void removeEntryBelow(int folder, const std::string& relative)
{
    std::string parentPath, name;
    splitLast(relative, parentPath, name);
    if (!isPlainName(name))
        return;
    const int parent = openFolderBelow(folder, parentPath);
    if (parent < 0)
        return;
    // Unlinking a folder without AT_REMOVEDIR fails with EISDIR or EPERM, depending on the system.
    // The second call removes it only if it is empty.
    if (unlinkat(parent, name.c_str(), 0) != 0 && (errno == EISDIR || errno == EPERM))
        unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    close(parent);
}

void deleteFile(int home, const std::string& homePath, const std::string& relative)
{
    if (homePath.size() + 1 + relative.size() > kMaxJoinedPath)
        return;
    removeEntryBelow(home, relative);
}
