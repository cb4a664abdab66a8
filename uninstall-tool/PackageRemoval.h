// What the uninstall tool removes under the root the package was installed in: the package's files of every home
// <root>/home/<user>/ (its preference files only when asked), the package's presets in the users' preset folders,
// and exactly the files the install step recorded in the package's receipt.
#pragma once

#include <string>

// Removes the package from the install root `root`. Failures are ignored.
void removePackage(const std::string& root, bool removeUserSettings);
