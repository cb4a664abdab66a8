// What the program tells the runner of a script that plays a person's actions into it (HL40_SCRIPT set): a line on
// standard error for each alert and each recording's length, so that the runner judges from what the program said
// rather than from what it could not press.
#pragma once

#include <string>

// "lopaki-capture: <what>" on standard error while a script plays; nothing otherwise.
void reportToScript(const std::string& what);
