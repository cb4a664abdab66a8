// The safe-mode board driver: brings up what a firmware update needs and publishes register access, firmware
// update and hardware information; the full driver derives from it.
#include "HL40SafetyDriver.h"

#include <stdio.h>

#include <IOKit/IOLib.h>
#include <IOKit/IOMessage.h>
#include <IOKit/pci/IOPCIDevice.h>
#include <libkern/OSAtomic.h>
#include <libkern/c++/OSSymbol.h>

#include "RegistryKeys.h"

using namespace com_velnor_kdt_Quarnheim;
using namespace com_velnor_kdt_ChipLibrary;

// Brings the board from a mapped BAR0 to a set of child services, and takes it down again. probe
// turns a box down by its identification; start maps the registers, and initializeBoard then sets
// up chips, controllers and nubs, each layer using the one before. Chip access runs through
// m_dravo, which carries m_sri, which in turn carries the I2C and SPI buses. A failed set-up goes
// through stop, so the tear-down steps accept parts that were never made.
OSDefineMetaClassAndStructors(com_velnor_kdt_HL40SafetyDriver, IOService)

namespace {

// m_workLoop holds 0 for no loop, this value while one thread is creating it, and otherwise the
// address of the loop.
constexpr uintptr_t kCreatingWorkLoop = 1;
constexpr uint8_t kOnBoardEepromAddress = 0xA2;
constexpr uint8_t kFlashChipSelect = 16;
constexpr UInt32 kPciErrorCounterReset = 0x80000000;
constexpr UInt32 kBoardKindRefused = 3;
constexpr UInt32 kBoardKindRackUnit = 1;
constexpr UInt32 kBoardKindLight = 2;
constexpr UInt32 kBoardKindLightToo = 4;
constexpr UInt32 kAvcCodecFitted = 1u << 28;
constexpr UInt32 kMemorySizeField = 0x3000;
constexpr UInt32 kMemorySize128MB = 0x1000;
constexpr UInt32 kBoardOff = 1u << 31;
constexpr UInt32 kOverheatShutDown = 1u << 9;
// Something outside the package may leave this in the scratch word to have the board switched off at stop.
constexpr UInt32 kSwitchOffAtStop = 0xDEADBEEF;
constexpr int kPowerStateCount = 2;

// The kind is the byte in bits 16 to 23: 0x10030000 gives 3, the refused kind, while its bit 28,
// the codec flag, is masked away.
UInt32 boardKind(UInt32 identification)
{
    return (identification >> 16) & 0xFF;
}

// Index 0 is off and index 1 is on. setPowerState receives these indexes, so its test against 0
// depends on this order.
IOPMPowerState g_powerStates[kPowerStateCount] = {
    {kIOPMPowerStateVersion1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {kIOPMPowerStateVersion1, kIOPMPowerOn, kIOPMPowerOn, kIOPMPowerOn, 0, 0, 0, 0, 0, 0, 0, 0},
};

}  // namespace

bool com_velnor_kdt_HL40SafetyDriver::init(OSDictionary* dictionary)
{
    if (!IOService::init(dictionary)) {
        return false;
    }
    m_hasAvcCodec = false;
    return true;
}

void com_velnor_kdt_HL40SafetyDriver::free()
{
    const uintptr_t loop = m_workLoop.load();
    if (loop > kCreatingWorkLoop) {
        reinterpret_cast<IOWorkLoop*>(loop)->release();
    }
    IOService::free();
}

// The address is good only while the map is held, so callers pass null here before they release
// the map.
void com_velnor_kdt_HL40SafetyDriver::attachRegisterFile(IOMemoryMap* map)
{
    if (map) {
        m_dravo.init(reinterpret_cast<volatile UInt32*>(map->getVirtualAddress()), map->getLength());
    } else {
        m_dravo.init(nullptr, 0);
    }
}

// Maps BAR0 only for the time of one read of the board identification.
bool com_velnor_kdt_HL40SafetyDriver::isHardwarePresent(IOService* provider)
{
    IOPCIDevice* device = OSDynamicCast(IOPCIDevice, provider);
    if (!device) {
        return false;
    }
    // The read through BAR0 needs memory decoding on. It goes off again below, and start turns it
    // on for itself.
    device->setMemoryEnable(true);
    IOMemoryMap* map = device->mapDeviceMemoryWithRegister(kIOPCIConfigBaseAddress0);
    UInt32 identification = 0;
    if (map) {
        attachRegisterFile(map);
        m_dravo.read(kDravoBoardIdentification, &identification);
        attachRegisterFile(nullptr);
        map->release();
    }
    device->setMemoryEnable(false);
    return map && boardKind(identification) != kBoardKindRefused;
}

IOService* com_velnor_kdt_HL40SafetyDriver::probe(IOService* provider, SInt32* score)
{
    IOService* result = IOService::probe(provider, score);
    if (!isHardwarePresent(provider)) {
        *score = -100;
        return nullptr;
    }
    *score = 50;
    return result;
}

OSString* com_velnor_kdt_HL40SafetyDriver::getDefaultProductName()
{
    return OSString::withCString(kDefaultSafeModeProductName);
}

void com_velnor_kdt_HL40SafetyDriver::publishIdentity(IOService* provider)
{
    OSString* personalityName = OSDynamicCast(OSString, getProperty(kVelnorProductNameKey));
    if (!personalityName) {
        OSString* name = getDefaultProductName();
        setProperty(kVelnorProductNameKey, name);
        OSSafeRelease(name);
    }
    OSArray* versionOneInfo = OSArray::withCapacity(2);
    const OSSymbol* device = OSSymbol::withCString(kVersionOneInfoDevice);
    if (versionOneInfo && device) {
        if (personalityName) {
            versionOneInfo->setObject(personalityName);
        }
        versionOneInfo->setObject(device);
        provider->setProperty(kVersionOneInfoKey, versionOneInfo);
    }
    OSSafeRelease(device);
    OSSafeRelease(versionOneInfo);
    setProperty(kVelnorSoftwareVersionKey, kVelnorSoftwareVersion);
}

bool com_velnor_kdt_HL40SafetyDriver::start(IOService* provider)
{
    const bool started = IOService::start(provider);
    PMinit();
    if (!started) {
        return false;
    }
    publishIdentity(provider);
    IOPCIDevice* device = OSDynamicCast(IOPCIDevice, provider);
    if (device) {
        device->setMemoryEnable(true);
        device->setBusMasterEnable(true);
        m_bar0Map = device->mapDeviceMemoryWithRegister(kIOPCIConfigBaseAddress0);
    }
    if (!m_bar0Map || !initializeBoard(provider)) {
        // Undoes whatever part of the set-up was made, as a stop would.
        stop(provider);
        return false;
    }
    // Comes last, because setPowerState can be called as soon as the driver is registered and uses
    // the chips that initializeBoard sets up.
    registerPowerManagement();
    return true;
}

bool com_velnor_kdt_HL40SafetyDriver::initializeBoard(IOService* provider)
{
    initializeChips();
    initializeControllers(provider);
    // The nubs need the controllers in place when they start. If they fail, no interrupt source is
    // created.
    return createNubs() && createInterruptEventSource(provider);
}

void com_velnor_kdt_HL40SafetyDriver::initializeChips()
{
    // Built from the bottom up: the register file, m_sri on it, the two buses on m_sri, then the
    // EEPROM and the flash on their buses. Each init takes the object set up before it.
    attachRegisterFile(m_bar0Map);
    m_dravo.write(kDravoPciErrorCounter, kPciErrorCounterReset);
    m_dravo.write(kDravoPciErrorCounter, 0);
    m_sri.init(&m_dravo);
    m_i2c.init(&m_sri);
    m_spi.init(&m_sri);
    m_eeprom.init(&m_i2c, kOnBoardEepromAddress);
    m_flash.init(&m_spi, kFlashChipSelect);

    UInt32 configuration = 0;
    m_dravo.read(kDravoBoardConfiguration, &configuration);
    // Bits 12 and 13 give the size: 0x1000 means 0x8000000 bytes (128 MB), and any other pattern,
    // such as 0 or 0x2000, means 0x4000000 (64 MB).
    m_onboardMemorySize = (configuration & kMemorySizeField) == kMemorySize128MB ? 0x8000000 : 0x4000000;
    UInt32 identification = 0;
    m_dravo.read(kDravoBoardIdentification, &identification);
    m_hasAvcCodec = (identification & kAvcCodecFitted) != 0;
    m_isRackUnitEdition = boardKind(identification) == kBoardKindRackUnit;
    // Kinds 2 and 4 both count as light and kind 1 as rack unit, so the two flags are never set
    // together.
    m_isLightEdition = boardKind(identification) == kBoardKindLight || boardKind(identification) == kBoardKindLightToo;
}

void com_velnor_kdt_HL40SafetyDriver::initializeControllers(IOService* provider)
{
    IOPCIDevice* device = OSDynamicCast(IOPCIDevice, provider);
    // The first configuration word holds the vendor in its low half and the device in its high
    // half: 0x82D01F40 gives 0x82D0.
    const UInt32 deviceID = device ? device->configRead32(kIOPCIConfigVendorID) >> 16 : 0;
    m_registerAccess.init();
    // The register file is the first component, ahead of any chip added later. The list must be
    // ready before createNubs, whose register-access nub fetches it.
    m_registerAccess.addComponent(&m_dravo);
    m_hwInfoController.init(&m_eeprom, &m_flash, &m_dravo, deviceID, m_hasAvcCodec, m_isRackUnitEdition,
                            m_isLightEdition);
    m_firmwareUpdateController.init(&m_dravo, &m_flash, &m_eeprom, deviceID != kFirstEditionDeviceID);
}

bool com_velnor_kdt_HL40SafetyDriver::createNubs()
{
    OSDictionary* properties = OSDictionary::withCapacity(2);
    OSString* productName = OSDynamicCast(OSString, getProperty(kVelnorProductNameKey));
    OSString* softwareVersion = OSDynamicCast(OSString, getProperty(kVelnorSoftwareVersionKey));
    // Tells boxes apart for as long as this driver runs them: the driver's number among those started since the
    // kernel came up, not its address, which every user can read in the registry.
    static volatile SInt32 s_startedDrivers = 0;
    char identifier[19];
    // The increment returns the old count, so the first driver becomes HL40-1. Five characters,
    // ten digits and the terminator make 16 bytes, which fit the buffer.
    snprintf(identifier, sizeof(identifier), "HL40-%d", int(OSIncrementAtomic(&s_startedDrivers)) + 1);
    OSString* uniqueID = OSString::withCString(identifier);
    bool created = properties && productName && softwareVersion && uniqueID;
    if (!created) {
        IOLog("%s: Could not create child device property dictionary.\n", getName());
    } else {
        properties->setObject(kVelnorProductNameKey, productName);
        properties->setObject(kVelnorSoftwareVersionKey, softwareVersion);
        properties->setObject(kVelnorUniqueIDKey, uniqueID);
        m_nubs = OSArray::withCapacity(9);
        if (!m_nubs) {
            IOLog("%s: Could not create child device container.\n", getName());
            created = false;
        } else if (!buildNubDatabase(properties, m_nubs)) {
            // Nubs published before the failure must go as well. This also clears m_nubs, so the
            // later call from stop returns at once.
            destroyNubs();
            created = false;
        }
    }
    OSSafeRelease(properties);
    OSSafeRelease(uniqueID);
    return created;
}

bool com_velnor_kdt_HL40SafetyDriver::publishNub(IOService* nub, OSDictionary* properties)
{
    if (!nub->init(properties) || !nub->attach(this)) {
        return false;
    }
    SInt32 score = 0;
    if (nub->probe(this, &score) != nub || !nub->start(this)) {
        nub->detach(this);
        return false;
    }
    return true;
}

IOService* com_velnor_kdt_HL40SafetyDriver::allocateNub(const char* className)
{
    // A class name unknown to the kernel gives null here, which addNub reports as NotAllocated
    // rather than Failed.
    OSObject* object = OSMetaClass::allocClassWithName(className);
    IOService* nub = OSDynamicCast(IOService, object);
    if (!nub) {
        OSSafeRelease(object);
    }
    return nub;
}

// The list holds the nub from here on, published or not, so that destroyNubs finds it.
com_velnor_kdt_HL40SafetyDriver::NubResult com_velnor_kdt_HL40SafetyDriver::addNub(IOService* nub,
                                                                                   OSDictionary* properties,
                                                                                   OSArray* nubs)
{
    if (!nub) {
        return NubResult::NotAllocated;
    }
    nubs->setObject(nub);
    // The array has taken its own reference, so the one from the allocation is dropped and the
    // list keeps the nub alive.
    nub->release();
    return publishNub(nub, properties) ? NubResult::Published : NubResult::Failed;
}

bool com_velnor_kdt_HL40SafetyDriver::buildNubDatabase(OSDictionary* properties, OSArray* nubs)
{
    // Register access is required: not allocated and failed both end the build.
    const NubResult registerAccess =
        addNub(allocateNub("com_velnor_kdt_HL40RegisterAccessDevice"), properties, nubs);
    if (registerAccess != NubResult::Published) {
        return false;
    }
    for (const char* className :
         {"com_velnor_kdt_HL40FirmwareUpdateDevice", "com_velnor_kdt_HL40HardwareInformationDevice"}) {
        // A class that cannot be allocated is passed over, but a nub that exists and does not
        // start ends the build.
        if (addNub(allocateNub(className), properties, nubs) == NubResult::Failed) {
            return false;
        }
    }
    return true;
}

void com_velnor_kdt_HL40SafetyDriver::destroyNubs()
{
    if (!m_nubs) {
        return;
    }
    for (unsigned int i = 0; i < m_nubs->getCount(); ++i) {
        if (IOService* nub = OSDynamicCast(IOService, m_nubs->getObject(i))) {
            nub->terminate(0);
        }
    }
    m_nubs->flushCollection();
    OSSafeReleaseNULL(m_nubs);
}

bool com_velnor_kdt_HL40SafetyDriver::createInterruptEventSource(IOService* provider)
{
    // Safe mode has nothing to create, and true lets initializeBoard succeed.
    return true;
}

void com_velnor_kdt_HL40SafetyDriver::destroyInterruptEventSource() {}

void com_velnor_kdt_HL40SafetyDriver::registerPowerManagement()
{
    getProvider()->joinPMtree(this);
    registerPowerDriver(this, g_powerStates, kPowerStateCount);
}

IOReturn com_velnor_kdt_HL40SafetyDriver::setPowerState(unsigned long powerStateOrdinal, IOService* whatDevice)
{
    const IOReturn result = IOService::setPowerState(powerStateOrdinal, whatDevice);
    if (powerStateOrdinal != 0) {
        // The register file comes first because the EEPROM is reached through it, and
        // betweenTransfers keeps this step apart from transfers on m_sri.
        m_sri.betweenTransfers([this] { m_dravo.setPowerStateOn(); });
        m_eeprom.setPowerStateOn();
    }
    return result;
}

void com_velnor_kdt_HL40SafetyDriver::releaseBar0()
{
    if (!m_bar0Map) {
        return;
    }
    UInt32 scratch = 0;
    // A failed read must not count as a request, and the switch-off has to be written while the
    // registers are still mapped.
    if (m_dravo.read(kDravoScratch, &scratch) && scratch == kSwitchOffAtStop) {
        setRegisterBits(kDravoBoardControl, kBoardOff, true);
    }
    attachRegisterFile(nullptr);
    OSSafeReleaseNULL(m_bar0Map);
}

void com_velnor_kdt_HL40SafetyDriver::stop(IOService* provider)
{
    // Power calls end first, then the nubs and the interrupt source go, and BAR0 is released last
    // so that the steps before it can still reach the registers.
    PMstop();
    destroyNubs();
    destroyInterruptEventSource();
    releaseBar0();
    IOService::stop(provider);
}

bool com_velnor_kdt_HL40SafetyDriver::willTerminate(IOService* provider, IOOptionBits options)
{
    m_dravo.setDeviceRemoved();
    return IOService::willTerminate(provider, options);
}

void com_velnor_kdt_HL40SafetyDriver::systemWillShutdown(IOOptionBits specifier)
{
    // A restart arrives as a different message and leaves the board on. The write precedes the
    // superclass call, which acknowledges the shutdown.
    if (specifier == kIOMessageSystemWillPowerOff) {
        setRegisterBits(kDravoBoardControl, kBoardOff, true);
    }
    IOService::systemWillShutdown(specifier);
}

void com_velnor_kdt_HL40SafetyDriver::shutDownBoardNow()
{
    setRegisterBits(kDravoBoardControl, kOverheatShutDown, true);
}

void com_velnor_kdt_HL40SafetyDriver::setRegisterBits(DravoRegisterEnum reg, UInt32 bits, bool set)
{
    UInt32 value = 0;
    // Without a good read there is no write, as the other bits would be lost. With 0x5 in the
    // register and bits 0x200, setting gives 0x205 and clearing gives 0x5 again.
    if (m_dravo.read(reg, &value)) {
        m_dravo.write(reg, set ? value | bits : value & ~bits);
    }
}

IOWorkLoop* com_velnor_kdt_HL40SafetyDriver::getWorkLoop() const
{
    uintptr_t word = m_workLoop.load();
    if (word > kCreatingWorkLoop) {
        return reinterpret_cast<IOWorkLoop*>(word);
    }
    uintptr_t none = 0;
    // Only one caller can swap 0 for the marker, so only one loop is created.
    if (m_workLoop.compare_exchange_strong(none, kCreatingWorkLoop)) {
        IOWorkLoop* loop = IOWorkLoop::workLoop();
        // If creation fails this stores 0, which releases the waiting threads with null and lets a
        // later call try again.
        m_workLoop.store(reinterpret_cast<uintptr_t>(loop));
        return loop;
    }
    while ((word = m_workLoop.load()) == kCreatingWorkLoop) {
        thread_block(THREAD_CONTINUE_NULL);
    }
    return reinterpret_cast<IOWorkLoop*>(word);
}
