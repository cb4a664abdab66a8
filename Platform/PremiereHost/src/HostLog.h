// The host's log: one line per thing done or answered, to standard output (or the file of --log), flushed at once
// so that it interleaves in order with the plug-in's own output.
#pragma once

#include <cstdio>

namespace PremiereHost {

void setLogFile(FILE* file);
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace PremiereHost
