// A folder for the real user alone, for lock and token files (not part of the platform's interface).
#pragma once

#include <string>

// Makes `path` (its parent must exist) with mode 0700, given to the real user when a set-user-ID program makes it,
// and checks that it is a folder (not a link) of the real user's that no one else may enter. False with `error` set
// when it cannot be made or is not so.
bool HL40EnsurePrivateFolder(const std::string& path, std::string& error);
