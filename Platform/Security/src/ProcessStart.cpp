// A process's start time from /proc.
#include "ProcessStart.h"

#include <fstream>
#include <sstream>
#include <string>

namespace Security {

uint64_t processStartTime(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return 0;
    // The command name may hold spaces and parentheses: fields are counted after its last ')'.
    size_t end = line.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(end + 1));
    std::string field;
    if (!(fields >> field) || field == "Z")  // a process that ended but was not waited for runs no more
        return 0;
    for (int number = 4; number < 22 && (fields >> field); ++number) {
    }
    uint64_t start = 0;
    fields >> start;
    return start;
}

}  // namespace Security
