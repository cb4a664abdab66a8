// Scripted input started from a program's own code (its tests), in the language of HL40_SCRIPT files.
#pragma once

#include <string>

// Parses the text and starts playing it on the main thread's loop; false, with the error, on a bad line.
bool HL40ScriptStart(const std::string& text, std::string* error);
// Whether the script is still playing, and whether it failed (its report is on standard error).
bool HL40ScriptIsPlaying();
bool HL40ScriptFailed();
