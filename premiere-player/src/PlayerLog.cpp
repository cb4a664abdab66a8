/*
 * Formats a printf-style message and hands it, with its place, to NSLog.
 */
#include "PlayerLog.h"

#include <Foundation/NSLog.h>

#include <cstdarg>
#include <cstdio>

void LogMessage(const char* place, const char* format, ...)
{
    char message[512];
    va_list arguments;
    va_start(arguments, format);
    // Text beyond 511 bytes is cut; the terminator still fits.
    vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    NSLog("%s: %s", place, message);
}
