// The player's system-log line: "<place>: <message>".
#pragma once

void LogMessage(const char* place, const char* format, ...) __attribute__((format(printf, 2, 3)));
