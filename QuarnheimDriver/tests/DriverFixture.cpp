// Test support for the drivers on the emulated machine.
#include "DriverFixture.h"

#include <libkern/c++/OSString.h>

namespace QuarnheimTest {

// Finds what the driver stack built on an emulated box by walking the registry from the PCI device
// to its client, the board driver, and on to that driver's clients, the nubs. Lookups wait for the
// machine to go quiet first, because matching and starting go on in the background.
IOService* DriverTest::boardDriver(size_t index)
{
    machine().waitQuiet();
    return machine().boxDevice(index)->getClient();
}

com_velnor_kdt_HL40Driver* DriverTest::fullDriver(size_t index)
{
    return OSDynamicCast(com_velnor_kdt_HL40Driver, boardDriver(index));
}

com_velnor_kdt_HL40SafetyDriver* DriverTest::safetyDriver(size_t index)
{
    return OSDynamicCast(com_velnor_kdt_HL40SafetyDriver, boardDriver(index));
}

IOService* DriverTest::nub(const char* className, size_t index)
{
    IOService* driver = boardDriver(index);
    OSIterator* clients = driver ? driver->getClientIterator() : nullptr;
    IOService* found = nullptr;
    // The condition yields null once a match is found or when there is no iterator, so the first
    // matching client wins.
    while (OSObject* client = clients && !found ? clients->getNextObject() : nullptr) {
        if (client->metaCast(className)) {
            found = OSDynamicCast(IOService, client);
        }
    }
    OSSafeRelease(clients);
    return found;
}

std::vector<std::string> DriverTest::clientClasses(IOService* service)
{
    std::vector<std::string> classes;
    OSIterator* clients = service->getClientIterator();
    while (OSObject* client = clients ? clients->getNextObject() : nullptr) {
        classes.push_back(client->getMetaClass()->getClassName());
    }
    OSSafeRelease(clients);
    return classes;
}

std::string DriverTest::stringProperty(IORegistryEntry* entry, const char* key)
{
    OSString* value = OSDynamicCast(OSString, entry->getProperty(key));
    return value ? value->getCStringNoCopy() : "";
}

IOService* DriverTest::plugBox(const Emulator::BoxConfig& config)
{
    std::string error;
    m_boxes.push_back(Emulator::Box::create(config, error));
    EXPECT_TRUE(m_boxes.back()) << error;
    // The device refers to the box, which keeps its address behind a unique_ptr while the vectors
    // grow. Tweaks come before plug(), so that the driver meets the changed device when it is
    // matched.
    m_devices.push_back(std::make_unique<OverrideDevice>(*m_boxes.back()));
    if (m_tweakDevice) {
        m_tweakDevice(*m_devices.back());
    }
    IOPCIDevice* device = machine().plug(*m_devices.back(), config.name);
    machine().waitQuiet();
    return device ? device->getClient() : nullptr;
}

}  // namespace QuarnheimTest
