// PCI device nubs: configuration space, BAR descriptors and mappings, interrupts and matching.
#include <IOKit/pci/IOPCIDevice.h>

#include "PciSlot.h"
#include "SharedMemory.h"

#include <IOKit/IOLib.h>
#include <Machine/DeviceWindow.h>

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

// Presents a PCI slot to drivers as a device with configuration registers, memory descriptors and
// interrupt sources. initWithSlot reads the slot, makes a descriptor for each BAR that has a size
// and looks for the MSI capability, which decides whether a second interrupt source exists.
// Mapping a BAR yields either plain memory or a register window that turns accesses into slot
// reads and writes. Configuration accesses of all sizes end in aligned 32-bit slot accesses. Pin
// interrupts pass through a wrapper that raises them again while the line stays up.
OSDefineMetaClassAndStructors(IODeviceMemory, IOMemoryDescriptor)
OSDefineMetaClassAndStructors(IOPCIDevice, IOService)

namespace {

constexpr uint32_t kMsiAddress = 0xFEE00000;
// The enable bit is bit 0 of the message control word, which fills the upper half of the
// capability's first 32 bits.
constexpr uint32_t kMsiEnable = 1u << 16;
constexpr int kPinSource = 0;

// A register BAR in the kernel: an inaccessible range whose 32-bit accesses the byte-order accessors send
// to the device, with its side effects.
class RegisterWindow : public IOMemoryMap::Resource, public Machine::DeviceWindow {
public:
    RegisterWindow(std::shared_ptr<Kernel::PciSlot> slot, int bar, uint64_t offset)
        : m_slot(std::move(slot)), m_bar(bar), m_offset(offset)
    {
    }
    ~RegisterWindow() override
    {
        if (m_base) {
            // The window is withdrawn before its addresses are unmapped, since the system may give
            // them to another mapping at once.
            Machine::DeviceWindows::remove(m_base);
            munmap(m_base, m_size);
        }
    }

    void* open(size_t length)
    {
        size_t page = Kernel::SharedMemory::pageSize();
        // Rounds up to whole pages: with 4096-byte pages, a length of 0x1800 reserves 0x2000. Only
        // the requested length is registered as a window.
        m_size = (length + page - 1) / page * page;
        // No access is allowed and no memory is reserved; the range merely provides addresses that
        // nothing else uses.
        void* base = mmap(nullptr, m_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED)
            return nullptr;
        if (!Machine::DeviceWindows::add(base, length, this)) {
            munmap(base, m_size);
            return nullptr;
        }
        // Set only after both steps succeed, so the destructor does not undo a window that was
        // never opened.
        m_base = base;
        return base;
    }

    // The window starts at the mapping's offset in the BAR, so that offset is added back: with
    // m_offset 0x100, an access at 0x10 reaches BAR offset 0x110.
    uint32_t read32(uint64_t offset) override { return m_slot->barRead32(m_bar, m_offset + offset); }
    void write32(uint64_t offset, uint32_t value) override { m_slot->barWrite32(m_bar, m_offset + offset, value); }

private:
    std::shared_ptr<Kernel::PciSlot> m_slot;
    int m_bar;
    uint64_t m_offset;
    void* m_base = nullptr;
    size_t m_size = 0;
};

// One BAR of a device on the bus; only the kernel maps it.
class PciBarMemory : public IODeviceMemory {
    OSDeclareDefaultStructors(PciBarMemory);

public:
    bool initWithBar(std::shared_ptr<Kernel::PciSlot> slot, int bar, IOPhysicalAddress start, IOPhysicalLength length)
    {
        if (!initWithRange(start, length))
            return false;
        m_slot = std::move(slot);
        m_bar = bar;
        return true;
    }

    IOMemoryMap* createMappingInTask(task_t intoTask, mach_vm_address_t atAddress, IOOptionBits options,
                                     mach_vm_size_t offset, mach_vm_size_t length) override
    {
        if (intoTask != kernel_task || offset >= m_length || (!(options & kIOMapAnywhere) && atAddress != 0))
            return nullptr;
        // A length that is too long is cut to the end of the BAR, whereas the base class refuses
        // it.
        if (length == 0 || length > m_length - offset)
            length = m_length - offset;
        // A BAR backed by plain memory needs no window. The map then owns nothing, and its address
        // points straight into that memory.
        if (void* memory = m_slot->barMemory(m_bar))
            return IOMemoryMap::withResource(this, kernel_task, reinterpret_cast<uint64_t>(memory) + offset, length,
                                             options, nullptr);
        auto window = std::make_unique<RegisterWindow>(m_slot, m_bar, offset);
        void* base = window->open(length);
        if (!base)
            return nullptr;
        return IOMemoryMap::withResource(this, kernel_task, reinterpret_cast<uint64_t>(base), length, options,
                                         std::move(window));
    }

private:
    std::shared_ptr<Kernel::PciSlot> m_slot;
    int m_bar;
};

OSDefineMetaClassAndStructors(PciBarMemory, IODeviceMemory)

// "0xDDDDVVVV&0xMASK 0x...": does any word match `value`?
bool matchesWords(const char* words, uint32_t value)
{
    std::istringstream stream(words);
    std::string word;
    while (stream >> word) {
        // Without an ampersand, find gives npos: substr then takes the whole word, and the mask
        // covers all 32 bits.
        size_t amp = word.find('&');
        uint32_t wanted = uint32_t(std::strtoul(word.substr(0, amp).c_str(), nullptr, 16));
        uint32_t mask = amp == std::string::npos ? 0xFFFFFFFFu : uint32_t(std::strtoul(word.c_str() + amp + 1, nullptr, 16));
        // Both sides are masked, so bits outside the mask do not matter. The word
        // 0x00001234&0x0000FFFF matches 0xABCD1234, because both reduce to 0x1234.
        if ((value & mask) == (wanted & mask))
            return true;
    }
    return false;
}

}  // namespace

bool IODeviceMemory::initWithRange(IOPhysicalAddress start, IOPhysicalLength length)
{
    if (!initDescriptor(length, kIODirectionInOut))
        return false;
    m_start = start;
    return true;
}

// Device memory needs no wiring, so prepare and complete succeed without keeping a count.
IOReturn IODeviceMemory::prepare(IODirection)
{
    return kIOReturnSuccess;
}

IOReturn IODeviceMemory::complete(IODirection)
{
    return kIOReturnSuccess;
}

bool IOPCIDevice::initWithSlot(std::shared_ptr<Kernel::PciSlot> slot, UInt8 deviceNumber)
{
    if (!init())
        return false;
    // Must be set before the loop and the capability search, which both read through the slot.
    m_slot = std::move(slot);
    m_deviceNumber = deviceNumber;
    m_deviceMemory = OSArray::withCapacity(2);
    for (int bar = 0; bar < 6; ++bar) {
        uint64_t size = m_slot->barSize(bar);
        // A BAR without a size is skipped, so indexes in the array are not BAR numbers. If just
        // BARs 0 and 2 have sizes, index 1 is BAR 2.
        if (!size)
            continue;
        // The low four bits of a memory BAR hold flags, not address bits.
        uint32_t start = m_slot->configRead32(kIOPCIConfigBaseAddress0 + 4 * bar) & ~0xFu;
        PciBarMemory* memory = OSTypeAlloc(PciBarMemory);
        if (memory && memory->initWithBar(m_slot, bar, start, size))
            m_deviceMemory->setObject(memory);
        // The array keeps its own reference, so this one is dropped whether or not the descriptor
        // was added.
        OSSafeRelease(memory);
    }
    IOByteCount msiOffset = 0;
    bool msi = findPCICapability(kIOPCIMSICapability, &msiOffset) != 0;
    const int types[] = {kIOInterruptTypeLevel, kIOInterruptTypePCIMessaged};
    // Source 0 is the level-triggered pin. Source 1 exists only when the MSI capability was found.
    setInterruptLines(types, msi ? 2 : 1);
    m_slot->msiOffset = uint32_t(msiOffset);
    // No source has the number -1, so enableInterrupt leaves the message registers alone on a
    // device without MSI.
    m_slot->msiSource = msi ? 1 : -1;
    return true;
}

void IOPCIDevice::free()
{
    OSSafeReleaseNULL(m_deviceMemory);
    m_slot.reset();
    IOService::free();
}

UInt32 IOPCIDevice::configRead32(IOByteCount offset)
{
    return m_slot->configRead32(uint32_t(offset & ~IOByteCount(3)));
}

UInt16 IOPCIDevice::configRead16(IOByteCount offset)
{
    // Picks the half of the aligned word that holds the offset: offset 6 reads the word at 4 and
    // shifts it right by 16.
    return UInt16(configRead32(offset) >> ((offset & 2) * 8));
}

UInt8 IOPCIDevice::configRead8(IOByteCount offset)
{
    // Offset 0x3D reads the word at 0x3C and shifts it right by 8.
    return UInt8(configRead32(offset) >> ((offset & 3) * 8));
}

void IOPCIDevice::configWrite32(IOByteCount offset, UInt32 data)
{
    m_slot->configWrite32(uint32_t(offset & ~IOByteCount(3)), data);
}

void IOPCIDevice::configWrite16(IOByteCount offset, UInt16 data)
{
    unsigned shift = (offset & 2) * 8;
    // The slot is written in whole words, so the other half is read first and put back. Writing
    // 0xABCD at offset 6 over 0x11112222 gives 0xABCD2222.
    UInt32 word = configRead32(offset);
    configWrite32(offset, (word & ~(0xFFFFu << shift)) | UInt32(data) << shift);
}

void IOPCIDevice::configWrite8(IOByteCount offset, UInt8 data)
{
    unsigned shift = (offset & 3) * 8;
    UInt32 word = configRead32(offset);
    configWrite32(offset, (word & ~(0xFFu << shift)) | UInt32(data) << shift);
}

// Returns the command register as it was before the change. The three callers reduce that to
// whether their own bit had been set.
UInt16 IOPCIDevice::setCommandBits(UInt16 bits, bool enable)
{
    UInt16 command = configRead16(kIOPCIConfigCommand);
    configWrite16(kIOPCIConfigCommand, enable ? (command | bits) : (command & ~bits));
    return command;
}

bool IOPCIDevice::setMemoryEnable(bool enable)
{
    return setCommandBits(kIOPCICommandMemorySpace, enable) & kIOPCICommandMemorySpace;
}

bool IOPCIDevice::setBusMasterEnable(bool enable)
{
    return setCommandBits(kIOPCICommandBusMaster, enable) & kIOPCICommandBusMaster;
}

bool IOPCIDevice::setIOEnable(bool enable, bool)
{
    return setCommandBits(kIOPCICommandIOSpace, enable) & kIOPCICommandIOSpace;
}

UInt32 IOPCIDevice::findPCICapability(UInt32 capabilityID, IOByteCount* offset)
{
    // The list may be broken or looping on a faulty device: follow at most as many links as fit the space.
    IOByteCount at = configRead8(kIOPCIConfigCapabilitiesPtr) & 0xFC;
    // Capabilities lie between 0x40 and 0xFF, which leaves room for 192 / 4 = 48 aligned entries.
    // A pointer below 0x40, such as the closing 0, ends the walk.
    for (int hops = 0; at >= 0x40 && at < 0x100 && hops < 48; ++hops) {
        // The low byte is the capability's ID and the next byte the link. Header 0x00805005 has ID
        // 5 and leads on to offset 0x50.
        UInt32 header = configRead32(at);
        if ((header & 0xFF) == capabilityID) {
            if (offset)
                *offset = at;
            // The whole first word is returned, so callers can use its upper half as well as test
            // it for zero.
            return header;
        }
        at = (header >> 8) & 0xFC;
    }
    return 0;
}

UInt32 IOPCIDevice::getDeviceMemoryCount()
{
    return m_deviceMemory ? m_deviceMemory->getCount() : 0;
}

IODeviceMemory* IOPCIDevice::getDeviceMemoryWithIndex(unsigned int index)
{
    return m_deviceMemory ? OSDynamicCast(IODeviceMemory, m_deviceMemory->getObject(index)) : nullptr;
}

IODeviceMemory* IOPCIDevice::getDeviceMemoryWithRegister(UInt8 reg)
{
    // Accepts just the six aligned BAR registers.
    if (reg < kIOPCIConfigBaseAddress0 || reg > kIOPCIConfigBaseAddress5 || (reg & 3) != 0)
        return nullptr;
    // Looks the descriptor up by bus address, because BARs without a size leave no gap in the
    // array and the register number gives no index.
    uint32_t start = configRead32(reg) & ~0xFu;
    for (unsigned int index = 0; index < getDeviceMemoryCount(); ++index) {
        IODeviceMemory* memory = getDeviceMemoryWithIndex(index);
        if (memory->fixedBusAddress() == start)
            return memory;
    }
    return nullptr;
}

IOMemoryMap* IOPCIDevice::mapDeviceMemoryWithIndex(unsigned int index, IOOptionBits options)
{
    IODeviceMemory* memory = getDeviceMemoryWithIndex(index);
    // Maps the whole BAR into the kernel, through the descriptor's own createMappingInTask.
    return memory ? memory->map(options) : nullptr;
}

IOMemoryMap* IOPCIDevice::mapDeviceMemoryWithRegister(UInt8 reg, IOOptionBits options)
{
    IODeviceMemory* memory = getDeviceMemoryWithRegister(reg);
    return memory ? memory->map(options) : nullptr;
}

// The pin is level-triggered: while the device still holds it up after the handler, it fires again.
void IOPCIDevice::pinInterrupt(OSObject* target, void* refCon, IOService* nub, int source)
{
    IOPCIDevice* device = static_cast<IOPCIDevice*>(target);
    device->m_pinHandler(device->m_pinTarget, device->m_pinRefCon, nub, source);
    // The line is tested after the driver's handler has had its chance to quiet the device. A set
    // interrupt disable bit in the command register also ends the repetition.
    if (device->m_slot->lineRaised() && !(device->configRead32(kIOPCIConfigCommand) & kIOPCICommandInterruptDisable))
        device->causeInterrupt(source);
}

IOReturn IOPCIDevice::registerInterrupt(int source, OSObject* target, IOInterruptAction handler, void* refCon)
{
    if (source != kPinSource)
        return IOService::registerInterrupt(source, target, handler, refCon);
    // The stored handler doubles as the mark that the pin is taken, so a second registration is
    // refused until the first is removed.
    if (!handler || m_pinHandler)
        return handler ? kIOReturnNoResources : kIOReturnBadArgument;
    // Stored before the base class learns of the wrapper, so that pinInterrupt finds a handler as
    // soon as it can be called.
    m_pinHandler = handler;
    m_pinTarget = target;
    m_pinRefCon = refCon;
    IOReturn result = IOService::registerInterrupt(source, this, pinInterrupt, nullptr);
    // Clears the mark again, or a failed registration would block later ones.
    if (result != kIOReturnSuccess)
        m_pinHandler = nullptr;
    return result;
}

IOReturn IOPCIDevice::unregisterInterrupt(int source)
{
    IOReturn result = IOService::unregisterInterrupt(source);
    // Cleared only after the base class has let go of the wrapper; if that fails, the handler
    // stays in place.
    if (source == kPinSource && result == kIOReturnSuccess)
        m_pinHandler = nullptr;
    return result;
}

IOReturn IOPCIDevice::enableInterrupt(int source)
{
    Kernel::PciSlot& slot = *m_slot;
    if (source == slot.msiSource) {
        // Address, upper address and data are filled in before the enable bit is set, so the
        // device does not send to a half-written target. The data is the device number.
        configWrite32(slot.msiOffset + 4, kMsiAddress);
        configWrite32(slot.msiOffset + 8, 0);
        configWrite32(slot.msiOffset + 12, UInt32(m_deviceNumber));
        configWrite32(slot.msiOffset, configRead32(slot.msiOffset) | kMsiEnable);
    }
    IOReturn result = IOService::enableInterrupt(source);
    // A message the device would have sent while nothing listened arrives once enabled.
    if (result == kIOReturnSuccess && slot.lineRaised())
        slot.deliver();
    return result;
}

bool IOPCIDevice::matchPropertyTable(OSDictionary* table, SInt32* score)
{
    if (!IOService::matchPropertyTable(table, score))
        return false;
    UInt32 primary = configRead32(kIOPCIConfigVendorID);
    UInt32 secondary = configRead32(kIOPCIConfigSubSystemVendorID);
    // The lowest byte is the revision and is masked out: 0x03000002 is compared as 0x03000000.
    UInt32 classCode = configRead32(kIOPCIConfigRevisionID) & 0xFFFFFF00u;
    struct Rule {
        const char* key;
        bool (*test)(const char* words, UInt32 primary, UInt32 secondary, UInt32 classCode);
    };
    static const Rule rules[] = {
        {"IOPCIMatch", [](const char* w, UInt32 p, UInt32 s, UInt32) { return matchesWords(w, p) || matchesWords(w, s); }},
        {"IOPCIPrimaryMatch", [](const char* w, UInt32 p, UInt32, UInt32) { return matchesWords(w, p); }},
        {"IOPCISecondaryMatch", [](const char* w, UInt32, UInt32 s, UInt32) { return matchesWords(w, s); }},
        {"IOPCIClassMatch", [](const char* w, UInt32, UInt32, UInt32 c) { return matchesWords(w, c); }},
    };
    for (const Rule& rule : rules) {
        OSString* words = OSDynamicCast(OSString, table->getObject(rule.key));
        // Every key that is present must match, while a missing key or one that is not a string
        // sets no condition. Within one key, a single matching word is enough.
        if (words && !rule.test(words->getCStringNoCopy(), primary, secondary, classCode))
            return false;
    }
    return true;
}
