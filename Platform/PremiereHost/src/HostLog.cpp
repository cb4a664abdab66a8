// The host's log lines, one at a time from any thread.
#include "HostLog.h"

#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <string>

namespace PremiereHost {

namespace {
std::mutex s_mutex;
FILE* s_file = nullptr;
}  // namespace

void setLogFile(FILE* file)
{
    std::lock_guard lock(s_mutex);
    s_file = file;
}

// A line goes out in one write: the plug-in writes its own lines on standard output from its threads.
void logLine(const char* format, ...)
{
    va_list args, measuring;
    va_start(args, format);
    va_copy(measuring, args);
    std::string line(size_t(std::max(vsnprintf(nullptr, 0, format, measuring), 0)), '\0');
    va_end(measuring);
    vsnprintf(line.data(), line.size() + 1, format, args);
    va_end(args);
    line += '\n';
    std::lock_guard lock(s_mutex);
    FILE* out = s_file ? s_file : stdout;
    fputs(line.c_str(), out);
    fflush(out);
}

}  // namespace PremiereHost
