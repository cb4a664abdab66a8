// The table of the programs the launcher may start, and the right and argument each takes.
#include "ToolTable.h"

#include <Machine/TrustedPath.h>

#include <sstream>

namespace Security {
namespace {

// Looks a program up in a text table below the install root and hands back the right and argument
// from the first line that names it. findPrivilegedTool reads the table whole and passes each line
// that is not blank or a comment to parseLine. A malformed line ahead of the match makes the table
// count as unreadable; one after it is not reached.
constexpr char kTable[] = "/usr/share/hl40/privileged-tools";
constexpr size_t kMaximumTableSize = 64 * 1024;

// One "tool <right> <argument> <path>" line; false for anything else.
bool parseLine(const std::string& line, PrivilegedTool& tool, std::string& path)
{
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword >> tool.right >> tool.argument) || keyword != "tool")
        return false;
    // Takes the rest of the line, so "tool r.x --go usr/lib/My Tool" gives the path "usr/lib/My
    // Tool". Trailing blanks stay part of the path.
    std::getline(words >> std::ws, path);
    return !path.empty();
}

}  // namespace

bool findPrivilegedTool(const std::string& root, const std::string& path, PrivilegedTool& tool, bool& unreadable,
                        std::string& error)
{
    std::string base = root == "/" ? std::string() : root;
    std::string text;
    unreadable = !Machine::readRootControlled(base + kTable, kMaximumTableSize, text, error);
    if (unreadable)
        return false;
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#')
            continue;
        std::string listed;
        if (!parseLine(line, tool, listed)) {
            unreadable = true;
            error = base + kTable + ": line " + std::to_string(number) + " is not \"tool <right> <argument> <path>\"";
            return false;
        }
        if (base + "/" + listed == path)
            return true;
    }
    // By now the caller's tool holds the last line parsed, so it means something only when the
    // answer is true.
    error = path + " is not a program the package runs with root's rights";
    return false;
}

}  // namespace Security
