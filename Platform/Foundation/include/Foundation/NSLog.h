// The console log of programs: one line on standard error, "<date> <program>[<pid>:<thread>] <text>".
#pragma once

#include <cstdarg>

// printf formats plus %@ for an object's description.
void NSLog(const char* format, ...);
void NSLogv(const char* format, va_list arguments);
