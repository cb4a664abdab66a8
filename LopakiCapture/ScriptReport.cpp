// Lines for the runner of a scripted run.
#include "ScriptReport.h"

#include <cstdio>
#include <cstdlib>

void reportToScript(const std::string& what)
{
    static const bool scripted = getenv("HL40_SCRIPT") != nullptr;
    if (scripted)
        fprintf(stderr, "lopaki-capture: %s\n", what.c_str());
}
