// ioreg: prints the I/O registry of an embedded machine.
#include "IoregOptions.h"
#include "RegistryPrinter.h"

#include <IOKitLib/Embedded.h>

#include <iostream>

int main(int argc, char** argv)
{
    IoregOptions options;
    std::string error;
    if (!parseIoregOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::cerr << error << "\n";
        printIoregHelp(std::cerr);
        return 2;
    }
    if (options.help) {
        printIoregHelp(std::cout);
        return 0;
    }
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
