// Takes the package's presets out of a user's preset folder and keeps the user's own: a file the package's
// source folder also holds (same place, also a file) goes; a folder left empty goes; a ".group" file goes only
// with the last of its folder's other entries. Links are never entered and count as the user's.
#pragma once

class PresetsDeleter {
public:
    // `source` and `target` are open folders; `target` is the preset folder itself, in the open folder
    // `targetParent` under the name `targetName`.
    PresetsDeleter(int source, int targetParent, const char* targetName);

    void deleteMatchingFiles();

private:
    // Removes the package's entries of `target` (its match in the source: `source`, or -1 when none); how many
    // entries stay.
    int backTraverse(int target, int source);

    int source_;
    int targetParent_;
    const char* targetName_;
};
