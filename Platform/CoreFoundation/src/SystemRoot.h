// The root that the system folders and the users' homes lie under.
#pragma once

#include <optional>
#include <string>

namespace CF {

// The folder the package was installed under ("" for "/"), from where this library lies; nothing when it does not
// lie in an install tree (<root>/usr/lib).
std::optional<std::string> installRoot();

// The root a test set (HL40PreferencesSetRoot), else HL40_PREFERENCES_ROOT, else the install root; "" for the
// system's own "/".
std::string systemRoot();
void setSystemRoot(std::optional<std::string> root);

// The current user's home under `root` (root/home/<user name>), or the user's own home for the root "".
// Empty when it cannot be found.
std::string homeFolder(const std::string& root);

}  // namespace CF
