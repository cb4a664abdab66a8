// A box's log lines, written to the machine's console log.
#include "Log.h"

#include "Machine/Log.h"

#include <cstdarg>
#include <cstdio>

namespace Emulator {

void Log::line(const char* format, ...) const
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Machine::Log::write(m_prefix + ": " + text);
}

}  // namespace Emulator
