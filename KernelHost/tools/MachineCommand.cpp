// hl40-machine: asks the kernel host daemon's machine (HL40_KERNEL_HOST_SOCKET) to change, as a person at the
// computer would: plug a box in, pull one out, power-cycle boxes, switch a genlock reference or an input signal.
#include <IOKitLib/MachineControl.h>
#include <IOKitLib/Remote.h>
#include <KernelHost/BoxControl.h>

#include "CommandUsage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

std::string synopsis()
{
    return std::string("attach <preset> | remove <box> | power-cycle [<box>] |\n")
        + "    genlock <box> <standard|off> | input <box> <analog|sdi|hdmi> <standard|off>\n"
        + "  Changes the machine of the kernel host daemon on " + IOKitLib::Remote::kSocketVariable
        + " (boxes numbered from 0 in bus order,\n"
        + "  video standards 0-38 as the box numbers them). Only the daemon's own user may.";
}

// A whole number, or -1 for "off"; false for anything else.
bool parseNumber(const char* text, int32_t& value)
{
    if (std::strcmp(text, "off") == 0) {
        value = -1;
        return true;
    }
    char* end = nullptr;
    long number = std::strtol(text, &end, 10);
    if (!*text || *end || number < 0 || number > 1000)
        return false;
    value = int32_t(number);
    return true;
}

int32_t inputNamed(const char* name)
{
    const char* names[] = {"analog", "sdi", "hdmi"};
    for (int32_t i = 0; i < 3; ++i)
        if (std::strcmp(name, names[i]) == 0)
            return i;
    return -1;
}

// The change the arguments ask for; empty when they ask for none the program knows.
std::function<bool()> parse(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    int32_t box = 0, standard = 0;
    if (command == "attach" && argc == 3) {
        const std::string preset = argv[2];
        return [preset] {
            int32_t attached = HL40MachineAttachBox(preset.c_str());
            if (attached >= 0)
                std::printf("box %d\n", attached);
            return attached >= 0;
        };
    }
    if (command == "remove" && argc == 3 && parseNumber(argv[2], box) && box >= 0)
        return [box] { return HL40MachineRemoveBox(box); };
    if (command == "power-cycle" && argc == 2)
        return [] { return HL40MachinePowerCycleBoxes(); };
    if (command == "power-cycle" && argc == 3 && parseNumber(argv[2], box) && box >= 0)
        return [box] { return HL40MachinePowerCycleBox(box); };
    if (command == "genlock" && argc == 4 && parseNumber(argv[2], box) && box >= 0 && parseNumber(argv[3], standard))
        return [box, standard] { return HL40MachineSetGenlockReference(box, standard); };
    if (command == "input" && argc == 5 && parseNumber(argv[2], box) && box >= 0 && inputNamed(argv[3]) >= 0 &&
        parseNumber(argv[4], standard)) {
        int32_t input = inputNamed(argv[3]);
        return [box, input, standard] { return HL40MachineSetInputSignal(box, input, standard); };
    }
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    const CommandUsage usage(argv[0], synopsis());
    if (CommandUsage::asked(argc, argv))
        return usage.help();
    std::function<bool()> change = parse(argc, argv);
    if (!change)
        return usage.wrong();
    if (!IOKitLib::Remote::configuredSocketPath()) {
        std::fprintf(stderr,
                     "%s: %s is not set: there is no daemon's machine to change (set but empty: the daemon on "
                     "your own socket)\n",
                     usage.name().c_str(), IOKitLib::Remote::kSocketVariable);
        return 1;
    }
    if (!change()) {
        std::fprintf(stderr, "%s: refused (no such box, preset or standard, not the daemon's user, or no daemon)\n",
                     usage.name().c_str());
        return 1;
    }
    return 0;
}
