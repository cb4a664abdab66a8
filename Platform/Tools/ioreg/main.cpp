// ioreg: prints the I/O registry of an embedded machine.
#include "CommandUsage.h"
#include "IoregOptions.h"
#include "RegistryPrinter.h"

#include <IOKitLib/Embedded.h>

#include <iostream>

int main(int argc, char** argv)
{
    const CommandUsage usage(argv[0], ioregSynopsis());
    IoregOptions options;
    std::string error;
    if (!parseIoregOptions(std::vector<std::string>(argv + 1, argv + argc), options, error))
        return usage.wrong(error);
    if (options.help)
        return usage.help();
    // The first IOKit call boots the machine; the tree is printed once its drivers have settled.
    IOKitWaitQuiet(kIOMasterPortDefault, nullptr);
    io_registry_entry_t root = IORegistryGetRootEntry(kIOMasterPortDefault);
    bool printed = root && RegistryPrinter(std::cout, options.properties).print(root);
    IOObjectRelease(root);
    std::cout.flush();
    IOKitLib::Embedded::shutdownHost();
    if (!printed) {
        std::cerr << "ioreg: the I/O registry could not be read\n";
        return 1;
    }
    return 0;
}
