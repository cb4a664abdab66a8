// Removal inside folders that users may own, by descriptor and never through a link: a path is walked one name at
// a time from an open folder (openat with O_NOFOLLOW), and a link met on the way ends the walk; a link that is
// itself the thing to remove is removed as a file, never entered.
#pragma once

#include <string>
#include <vector>

// The folder at `relative` ("a/b/c") below the open folder `folder`, opened without following a link in any
// part; -1 when a part is missing, not a folder, or a link.
int openFolderBelow(int folder, const std::string& relative);

// Removes `relative` below `folder` only when it is a file, a link or an empty folder. Failures are ignored.
void removeEntryBelow(int folder, const std::string& relative);

// The names in the open folder `folder` but "." and "..", read before anything in it changes.
std::vector<std::string> namesIn(int folder);

// The user file `relative` of the home open as `home` at `homePath`: removed when it is a file, a link or an empty
// folder. A joined path "<homePath>/<relative>" over 1024 characters is skipped, never cut.
void deleteFile(int home, const std::string& homePath, const std::string& relative);
