// The emulated PCI bus: the bridge in the registry, slots with their BAR addresses, plugging and removal.
#include <Kernel/PciBus.h>

#include "PciSlot.h"

#include <IOKit/IOKernel.h>
#include <IOKit/IOLib.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace {

// The bus in the registry: the provider of the PCI device nubs.
class IOPCIBridge : public IOService {
    OSDeclareDefaultStructors(IOPCIBridge);
};

OSDefineMetaClassAndStructors(IOPCIBridge, IOService)

// Where the bus puts BARs, like a firmware would: above the DMA windows of devices limited to 32 bits.
constexpr uint64_t kBarBase = 0xC0000000ull;
constexpr int kBarCount = 6;

// Returns a new reference that the caller must release.
OSData* configBytes(uint32_t value)
{
    return OSData::withBytes(&value, sizeof value);
}

}  // namespace

namespace Kernel {

// The lock guards the lists and the next free BAR address. Slots stay listed after an unplug, so
// their numbers are not reused, while nubs leave the list at once.
struct PciBus::State {
    mutable std::mutex lock;
    IOPCIBridge* bridge = nullptr;
    std::vector<std::shared_ptr<PciSlot>> slots;
    std::vector<IOPCIDevice*> nubs;  // retained, in slot order
    uint64_t nextBar = kBarBase;

    // Called with the lock held. Addresses only grow and are not reused after a removal.
    void assignBars(PciSlot& slot)
    {
        for (int bar = 0; bar < kBarCount; ++bar) {
            uint64_t size = slot.barSize(bar);
            if (!size)
                continue;
            // Each BAR is aligned to its size, and to at least 4 KB. From 0xC0000000, a 0x100-byte
            // BAR goes there and moves nextBar to 0xC0001000; a following 0x10000-byte one lands
            // at 0xC0010000 and leaves 0xC0020000.
            uint64_t align = std::max<uint64_t>(size, 0x1000);
            nextBar = (nextBar + align - 1) / align * align;
            slot.configWrite32(kIOPCIConfigBaseAddress0 + 4 * bar, uint32_t(nextBar));
            nextBar += align;
        }
    }

    static void describe(IOPCIDevice* nub)
    {
        uint32_t ids = nub->configRead32(kIOPCIConfigVendorID);
        uint32_t subsystem = nub->configRead32(kIOPCIConfigSubSystemVendorID);
        uint32_t revision = nub->configRead32(kIOPCIConfigRevisionID);
        char name[32];
        // The vendor is in the low half of the register and the device in the high half:
        // 0x56781234 gives "pci1234,5678".
        std::snprintf(name, sizeof name, "pci%x,%x", ids & 0xFFFF, ids >> 16);
        nub->setName(name);
        struct Property {
            const char* key;
            uint32_t value;
        };
        // The revision register holds the revision in its low byte and the class code above it:
        // 0x02000003 gives revision 3 and class code 0x020000.
        const Property properties[] = {{"vendor-id", ids & 0xFFFF},          {"device-id", ids >> 16},
                                       {"subsystem-vendor-id", subsystem & 0xFFFF}, {"subsystem-id", subsystem >> 16},
                                       {"revision-id", revision & 0xFF},     {"class-code", revision >> 8}};
        for (const Property& property : properties) {
            OSData* data = configBytes(property.value);
            nub->setProperty(property.key, data);
            // The property table keeps its own reference, so the local one is dropped.
            data->release();
        }
    }
};

PciBus::PciBus() : m_state(std::make_unique<State>())
{
    IOService* resources = IOKernel::resources();
    if (!resources)
        return;
    IOPCIBridge* bridge = OSTypeAlloc(IOPCIBridge);
    if (!bridge || !bridge->init() || !bridge->attach(resources)) {
        // The bridge in the state stays null on failure, and plug() then returns null.
        OSSafeRelease(bridge);
        return;
    }
    bridge->setName("pci");
    bridge->start(resources);
    bridge->registerService(kIOServiceSynchronous);
    m_state->bridge = bridge;
}

PciBus::~PciBus()
{
    std::vector<IOPCIDevice*> nubs;
    std::vector<std::shared_ptr<PciSlot>> slots;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        // Taken out under the lock but torn down without it, so that drivers stopping now cannot
        // deadlock on the bus.
        nubs.swap(m_state->nubs);
        slots.swap(m_state->slots);
    }
    for (IOPCIDevice* nub : nubs) {
        nub->slot().setNub(nullptr);
        nub->terminate(kIOServiceSynchronous);
        nub->release();
    }
    for (auto& slot : slots) {
        // Slots of devices unplugged earlier are still listed, so only those still present are
        // removed and detached.
        if (slot->isPresent()) {
            slot->remove();
            slot->device.detach();
        }
    }
    if (m_state->bridge) {
        // The bridge goes last, as it is the provider the nubs were attached to.
        m_state->bridge->terminate(kIOServiceSynchronous);
        m_state->bridge->release();
    }
}

// Attaches the device to a new slot, places its BARs and publishes a nub for it. The returned nub
// is not retained for the caller; the list owns its reference until unplug() or the destructor.
IOPCIDevice* PciBus::plug(Machine::PciDevice& device, const std::string& name)
{
    if (!m_state->bridge || m_state->bridge->isInactive())
        return nullptr;
    auto slot = std::make_shared<PciSlot>(device, name);
    UInt8 number;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        number = UInt8(m_state->slots.size());
        m_state->slots.push_back(slot);
    }
    // The device comes up with its configuration space reset, so its BARs are placed after that.
    device.attach(*slot);
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->assignBars(*slot);
    }
    IOPCIDevice* nub = OSTypeAlloc(IOPCIDevice);
    if (!nub || !nub->initWithSlot(slot, number) || !nub->attach(m_state->bridge)) {
        OSSafeRelease(nub);
        return nullptr;
    }
    // Name and properties are set before registration, so that drivers can match on them.
    State::describe(nub);
    nub->start(m_state->bridge);
    slot->setNub(nub);
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->nubs.push_back(nub);
    }
    nub->registerService();
    return nub;
}

void PciBus::unplug(IOPCIDevice* nub)
{
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        // The pointer is only compared until it is found, so an unknown or already unplugged nub
        // is ignored. Erasing it under the lock lets just one caller go on.
        auto at = std::find(m_state->nubs.begin(), m_state->nubs.end(), nub);
        if (at == m_state->nubs.end())
            return;
        m_state->nubs.erase(at);
    }
    PciSlot& slot = nub->slot();
    // The slot is marked as removed before the drivers stop, and the device is detached only after
    // the synchronous termination.
    slot.remove();
    slot.setNub(nullptr);
    IOLog("%s: removed from the bus\n", slot.name.c_str());
    nub->terminate(kIOServiceSynchronous);
    slot.device.detach();
    // Drops the list's reference last, since the nub is used up to here.
    nub->release();
}

std::vector<IOPCIDevice*> PciBus::devices() const
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    // The copied pointers carry no references, so a nub may go away with a later unplug() unless
    // the caller retains it.
    return m_state->nubs;
}

}  // namespace Kernel
