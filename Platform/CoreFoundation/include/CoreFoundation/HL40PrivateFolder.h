// Folders for the real user alone, for runtime, lock and token files (not part of the platform's interface).
#pragma once

#include <string>

// Makes `path` (its parent must exist) with mode 0700 and the real user's file rights (also in a privileged
// process, so nothing is made or followed where the user could not), and checks that it is a folder (not a link) of the real user's that no one else may enter. False with `error` set
// when it cannot be made or is not so.
bool HL40EnsurePrivateFolder(const std::string& path, std::string& error);

// The real user's runtime folder for the package by the real user id alone, made if needed: "hl40" in the login
// manager's /run/user/<uid> when that is the user's own, else "/tmp/hl40-<uid>". A privileged process and the
// user's other processes, whatever their environment, so find the same folder. Checked as HL40EnsurePrivateFolder
// does; empty with `error` set when it cannot be had.
std::string HL40UserRuntimeFolder(std::string& error);

// The real user's runtime folder for the package, made if needed: "hl40" in $XDG_RUNTIME_DIR (in secure
// execution, where the environment is not trusted, HL40UserRuntimeFolder), else "/tmp/hl40-<uid>". It is checked
// as HL40EnsurePrivateFolder does, so a name another user took first is refused, never used. Empty with `error` set
// when it cannot be had.
std::string HL40RuntimeFolder(std::string& error);
