// The opening the coding commands share: their settings from the options, the thread option, the input file.
#pragma once

#include "InputFile.h"
#include "Mpeg2iCommand.h"
#include "ProcessorLimit.h"

#include <string>

namespace mpeg2i {

// A command's failure on standard error ("mpeg2i <command>: <message>"); returns `status`.
int CommandFailure(const char* command, const std::string& message, int status = kExitFailure);

// Settles the command's settings (`settle` says what is wrong with the options), applies -t and opens the first
// operand: kExitOk, or the failure's status once it was said (bad options are a usage failure).
template <class Settings>
int OpenCommand(const char* command, const Arguments& a, bool (*settle)(const Arguments&, Settings*, std::string*),
                Settings* settings, InputFile* input)
{
    std::string error;
    if (!settle(a, settings, &error))
        return CommandFailure(command, error, kExitUsage);
    if (!ApplyThreadOption(a))
        return CommandFailure(command, "bad thread count " + a.options.at("-t"), kExitUsage);
    if (!input->Open(a.operands[0], &error))
        return CommandFailure(command, error);
    return kExitOk;
}

} // namespace mpeg2i
