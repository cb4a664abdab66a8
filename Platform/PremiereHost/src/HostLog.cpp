// The host's log lines, one at a time from any thread.
#include "HostLog.h"

#include <cstdarg>
#include <mutex>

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

void logLine(const char* format, ...)
{
    std::lock_guard lock(s_mutex);
    FILE* out = s_file ? s_file : stdout;
    va_list args;
    va_start(args, format);
    vfprintf(out, format, args);
    va_end(args);
    fputc('\n', out);
    fflush(out);
}

}  // namespace PremiereHost
