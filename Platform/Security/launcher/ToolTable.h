// The table of the programs the launcher may start, installed beside the rights file.
#pragma once

#include <string>

namespace Security {

struct PrivilegedTool {
    std::string right;     // the right the caller's authorization must hold
    std::string argument;  // the one argument the program is started with
};

// Finds `path` (an absolute path under `root`) in "<root>/usr/share/hl40/privileged-tools", read only where nobody
// but root can have written it. Lines are "tool <right> <argument> <path under the root>" (the path may hold
// spaces) or "#" comments. False with `error` set when the table cannot be read or does not name the path;
// `unreadable` tells the first apart.
bool findPrivilegedTool(const std::string& root, const std::string& path, PrivilegedTool& tool, bool& unreadable,
                        std::string& error);

}  // namespace Security
