// hl40-machine: asks the kernel host daemon's machine (HL40_KERNEL_HOST_SOCKET) to change, as a person at the
// computer would: plug a box in, pull one out, power-cycle boxes, switch a genlock reference or an input signal.
#include <IOKitLib/MachineControl.h>
#include <IOKitLib/Remote.h>
#include <IOKit/IOReturn.h>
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

constexpr int32_t kLastStandard = 38;

// A whole number up to `highest`, or -1 for "off" where `off` allows it; false for anything else.
bool parseNumber(const char* text, int32_t highest, bool off, int32_t& value)
{
    if (off && std::strcmp(text, "off") == 0) {
        value = -1;
        return true;
    }
    char* end = nullptr;
    long number = std::strtol(text, &end, 10);
    if (!*text || *end || number < 0 || number > highest)
        return false;
    value = int32_t(number);
    return true;
}

bool parseBox(const char* text, int32_t& box)
{
    return parseNumber(text, 1000, false, box);
}

bool parseStandard(const char* text, int32_t& standard)
{
    return parseNumber(text, kLastStandard, true, standard);
}

int32_t inputNamed(const char* name)
{
    const char* names[] = {"analog", "sdi", "hdmi"};
    for (int32_t i = 0; i < 3; ++i)
        if (std::strcmp(name, names[i]) == 0)
            return i;
    return -1;
}

// A change the arguments ask for, and what a refusal of its values means.
struct Change {
    std::function<bool()> make;
    std::string unknown;
};

// The change the arguments ask for; none (no `make`) when they ask for none the program knows.
Change parse(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    int32_t box = 0, standard = 0;
    const std::string noBox = "the machine has no box " + std::string(argc > 2 ? argv[2] : "");
    if (command == "attach" && argc == 3) {
        const std::string preset = argv[2];
        return {[preset] {
                    int32_t attached = HL40MachineAttachBox(preset.c_str());
                    if (attached >= 0)
                        std::printf("box %d\n", attached);
                    return attached >= 0;
                },
                "there is no box preset \"" + preset + "\" (standard, codec, rack, light, safe, newer)"};
    }
    if (command == "remove" && argc == 3 && parseBox(argv[2], box))
        return {[box] { return HL40MachineRemoveBox(box); }, noBox};
    if (command == "power-cycle" && argc == 2)
        return {[] { return HL40MachinePowerCycleBoxes(); }, ""};
    if (command == "power-cycle" && argc == 3 && parseBox(argv[2], box))
        return {[box] { return HL40MachinePowerCycleBox(box); }, noBox};
    if (command == "genlock" && argc == 4 && parseBox(argv[2], box) && parseStandard(argv[3], standard))
        return {[box, standard] { return HL40MachineSetGenlockReference(box, standard); }, noBox};
    if (command == "input" && argc == 5 && parseBox(argv[2], box) && inputNamed(argv[3]) >= 0 &&
        parseStandard(argv[4], standard)) {
        int32_t input = inputNamed(argv[3]);
        return {[box, input, standard] { return HL40MachineSetInputSignal(box, input, standard); }, noBox};
    }
    return {};
}

// Why the machine refused, from its answer.
std::string refusal(int32_t result, const Change& change)
{
    switch (result) {
    case kIOReturnBadArgument:
        return change.unknown;
    case kIOReturnNotPrivileged:
        return "the daemon serves another user; only its own user may change its machine";
    default:
        return "no kernel host daemon answers on its socket (start build/bin/kernelhostd)";
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const CommandUsage usage(argv[0], synopsis());
    if (CommandUsage::asked(argc, argv))
        return usage.help();
    Change change = parse(argc, argv);
    if (!change.make)
        return usage.wrong();
    if (!IOKitLib::Remote::configuredSocketPath()) {
        std::fprintf(stderr,
                     "%s: %s is not set: there is no daemon's machine to change (set but empty: the daemon on "
                     "your own socket)\n",
                     usage.name().c_str(), IOKitLib::Remote::kSocketVariable);
        return 1;
    }
    if (!change.make()) {
        std::fprintf(stderr, "%s: refused: %s\n", usage.name().c_str(),
                     refusal(HL40MachineLastResult(), change).c_str());
        return 1;
    }
    return 0;
}
