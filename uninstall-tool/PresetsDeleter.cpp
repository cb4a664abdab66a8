/*
 * Walks a preset folder and the package's source folder side by side, deleting files found in
 * both. Each level returns how many entries stay, and its caller removes the folder only on zero,
 * so one kept file keeps all folders above it.
 */
#include "PresetsDeleter.h"

#include "DescriptorRemoval.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// False for a source of -1, so files without a source folder count as the user's.
bool isFileAt(int folder, const char* name)
{
    struct stat info;
    return folder >= 0 && fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// The descriptors stay the caller's to close, and the name is kept as a pointer that must outlive
// this object.
PresetsDeleter::PresetsDeleter(int source, int targetParent, const char* targetName)
    : source_(source), targetParent_(targetParent), targetName_(targetName)
{
}

void PresetsDeleter::deleteMatchingFiles()
{
    const int target = openFolderBelow(targetParent_, targetName_);
    if (target < 0)
        return;
    const int remaining = backTraverse(target, source_);
    close(target);
    if (remaining == 0)
        unlinkat(targetParent_, targetName_, AT_REMOVEDIR);
}

int PresetsDeleter::backTraverse(int target, int source)
{
    int counted = 0;
    std::string group;
    for (const std::string& name : namesIn(target)) {
        struct stat info;
        if (fstatat(target, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            const int child = openFolderBelow(target, name);
            const int childSource = openFolderBelow(source, name);
            // A folder that cannot be opened counts as one kept entry.
            const int left = child >= 0 ? backTraverse(child, childSource) : 1;
            if (child >= 0)
                close(child);
            if (childSource >= 0)
                close(childSource);
            if (left == 0 && unlinkat(target, name.c_str(), AT_REMOVEDIR) == 0)
                continue;
            counted++;
        } else if (S_ISREG(info.st_mode) && name.find(".group") != std::string::npos) {
            // Remembered but not counted, since whether it goes depends on entries that may come
            // later.
            group = name;
        } else if (S_ISREG(info.st_mode) && isFileAt(source, name.c_str())) {
            if (unlinkat(target, name.c_str(), 0) != 0)
                counted++;
        } else {
            counted++;
        }
    }
    if (counted == 0 && !group.empty())
        unlinkat(target, group.c_str(), 0);
    return counted;
}
