// A program whose libIOKit.so has no kernel host beside it: prints what its calls answer.
#include <IOKit/IOKitLib.h>

#include <cstdio>

int main()
{
    io_iterator_t services = IO_OBJECT_NULL;
    const kern_return_t matching =
        IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching("IOService"), &services);
    const io_registry_entry_t root = IORegistryGetRootEntry(kIOMasterPortDefault);
    const kern_return_t quiet = IOKitWaitQuiet(kIOMasterPortDefault, nullptr);
    std::printf("%x %u %u %x\n", unsigned(matching), services, root, unsigned(quiet));
    return 0;
}
