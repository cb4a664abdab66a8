// ioreg on the emulated machine: the platform's root, the PCI bus and the box's PCI device with its properties.
#include "RegistryPrinter.h"

#include <Hl40Testing/MachineTest.h>

#include <sstream>

namespace {

class IoregMachineTest : public Hl40Testing::MachineTest {
protected:
    std::string boxes() const override { return "standard"; }
};

}  // namespace

TEST_F(IoregMachineTest, ShowsTheBoxOnThePciBusWithItsProperties)
{
    machine().waitQuiet();
    std::ostringstream out;
    io_registry_entry_t root = IORegistryGetRootEntry(kIOMasterPortDefault);
    EXPECT_TRUE(RegistryPrinter(out, true).print(root));
    IOObjectRelease(root);
    std::string tree = out.str();
    size_t device = tree.find("<class IOPCIDevice>");
    ASSERT_NE(device, std::string::npos) << tree;
    EXPECT_LT(tree.find("<class IOPCIBridge>"), device) << tree;
    EXPECT_NE(tree.find("\"vendor-id\" = <", device), std::string::npos) << tree;
    EXPECT_NE(tree.find("\"device-id\" = <", device), std::string::npos) << tree;
}
