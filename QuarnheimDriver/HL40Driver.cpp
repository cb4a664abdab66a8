// The full board driver: everything of the safe-mode driver plus the interrupt fan-out, power changes through its
// command gate and the nubs of the function drivers.
#include "HL40Driver.h"

#include <DriverHelpers/CommandGate.h>

#include <new>

#include <IOKit/IOLib.h>
#include <IOKit/pci/IOPCIDevice.h>

#include <DriverHelpers/RGBLookupDevice.h>

#include "HL40WYSIWYGDevice.h"
#include "RegistryKeys.h"

using namespace com_velnor_kdt_Quarnheim;
using namespace com_velnor_kdt_ChipLibrary;
using com_velnor_kdt_DriverHelpers::InterruptDispatcher;

OSDefineMetaClassAndStructors(com_velnor_kdt_HL40Driver, com_velnor_kdt_HL40SafetyDriver)

namespace {

constexpr UInt32 kFirmwareVersionOffset = 0xC4;
constexpr uint8_t kEdidMemoryAddress = 0x7E;
constexpr uint32_t kEdidMemorySize = 256;
constexpr UInt32 kAcknowledgeAll = 0xFFFFFFFF;
// Written after each acknowledge.
constexpr UInt32 kAcknowledgeFollowUp = 0x40000000;
constexpr UInt32 kSecondaryReadEngineStart = 0x1;
// Read together with the capture engine's bit 23: the field that begins.
constexpr int kFieldOfCapturedFrameBit = 24;

// The firmware this driver runs on: any version with byte 3 = 0xFF, or exactly 0x24.0x0A.0x00.
bool isSupportedFirmware(UInt32 version)
{
    return (version >> 24) == 0xFF || version == 0x00000A24;
}

// The nubs after the safe-mode ones, in their fixed order. A class that is not part of this driver does not
// allocate and is skipped.
const char* const kFullDriverNubs[] = {
    "com_velnor_kdt_HL40UserSettingsDevice", "com_velnor_kdt_HL40ClockDevice",
    "com_velnor_kdt_HL40VideoOutputDevice",  "com_velnor_kdt_HL40VideoInputDevice",
    "com_velnor_kdt_HL40AudioNub",           "com_velnor_kdt_HL40RS422Device",
    "com_velnor_kdt_HL40WYSIWYGDevice",      "com_velnor_kdt_HL40HDMIOutputDevice",
    "com_velnor_kdt_RGBLookupDevice",
};
constexpr const char* kAvcCodecNub = "com_velnor_kdt_HL40AvcCodecDevice";

}  // namespace

IOService* com_velnor_kdt_HL40Driver::probe(IOService* provider, SInt32* score)
{
    IOService* result = com_velnor_kdt_HL40SafetyDriver::probe(provider, score);
    *score = -100;
    IOPCIDevice* device = OSDynamicCast(IOPCIDevice, provider);
    if (!device || !isHardwarePresent(provider)) {
        return nullptr;
    }
    const UInt32 version = device->configRead32(kFirmwareVersionOffset);
    if (isSupportedFirmware(version)) {
        *score = 100;
    } else {
        *score = 25;
        IOLog("com_velnor_kdt_HL40Driver::probe: Unsupported firmare version (%d.%d.%d).  Reverting to safety driver "
              "until firmware update.\n",
              version & 0xFF, (version >> 8) & 0xFF, (version >> 16) & 0xFF);
    }
    return result;
}

OSString* com_velnor_kdt_HL40Driver::getDefaultProductName()
{
    return OSString::withCString(kDefaultProductName);
}

// Every power change runs through the gate, so it exists before anything else.
bool com_velnor_kdt_HL40Driver::start(IOService* provider)
{
    m_commandGate = com_velnor_kdt_DriverHelpers::addCommandGate(this, getWorkLoop());
    if (!m_commandGate) {
        return false;
    }
    return com_velnor_kdt_HL40SafetyDriver::start(provider);
}

// Once the board is gone its GP-DMA engine finishes nothing, and no completion would reach the driver: what the
// engine holds fails now, while its clients are still there to take the replies.
bool com_velnor_kdt_HL40Driver::willTerminate(IOService* provider, IOOptionBits options)
{
    const bool result = com_velnor_kdt_HL40SafetyDriver::willTerminate(provider, options);
    if (m_commandGate) {
        m_commandGate->runInGate([this] { m_generalPurposeDMA.failAllRequests(); });
    }
    return result;
}

void com_velnor_kdt_HL40Driver::free()
{
    delete m_avcCodecController;
    m_avcCodecController = nullptr;
    delete m_onboardMemoryMapper;
    m_onboardMemoryMapper = nullptr;
    com_velnor_kdt_HL40SafetyDriver::free();
}

void com_velnor_kdt_HL40Driver::initializeChips()
{
    com_velnor_kdt_HL40SafetyDriver::initializeChips();
    initializeSignalChips();
    m_edidMemory.init(&m_i2c, kEdidMemoryAddress, kEdidMemorySize);
    initializeSignalPaths();
}

void com_velnor_kdt_HL40Driver::initializeControllers(IOService* provider)
{
    com_velnor_kdt_HL40SafetyDriver::initializeControllers(provider);
    addChipComponents();
    createClockResynchTimer();
    m_hwInfoController.setSafetyMode(false);
    initializeClockAndSharedResources();
    m_gpio.init(&m_dravo);
    m_interfaces.gpio = &m_gpio;
    initializeDataMovers();
    initializeVideoAndAudioControllers();
    initializeRGBLookup();
    initializeAvcCodec(provider);
}

// After the engines and the scaler they program, with the signal paths and converters they hand settings to.
void com_velnor_kdt_HL40Driver::initializeVideoAndAudioControllers()
{
    m_audioOutputController.init(&m_dravo, m_isRackUnitEdition ? nullptr : &m_pcm1602,
                                 m_isRackUnitEdition ? &m_pcm1681 : nullptr, &m_hdmiOutput, &m_memoryManager,
                                 &m_scaler, m_isLightEdition);
    m_videoInputController.init(&m_dravo, &m_analogVideoInput, &m_sdiVideoIO, &m_hdmiVideoInput, &m_genlock);
    m_videoOutputController.init(&m_dravo, &m_analogVideoOutput, &m_sdiVideoIO, &m_hdmiOutput, &m_genlock,
                                 &m_audioOutputController);
    m_audioInputController.init(&m_dravo, &m_eeprom, &m_genlock, &m_videoInputController, m_isRackUnitEdition,
                                m_isLightEdition);
    m_interfaces.videoOutputController = &m_videoOutputController;
    m_interfaces.videoInputController = &m_videoInputController;
    m_interfaces.audioInputController = &m_audioInputController;
    m_interfaces.audioOutputController = &m_audioOutputController;
}

// After the output controller and the HDMI path, which take the calibration's proc amp and colour matrices.
void com_velnor_kdt_HL40Driver::initializeRGBLookup()
{
    m_rgbLookupController.init(&m_videoOutputController, &m_dravo, &m_hdmiOutput);
    m_interfaces.rgbLookupController = &m_rgbLookupController;
}

// Only on boards with the codec; without its memory window the codec parts stay absent and start-up goes on.
void com_velnor_kdt_HL40Driver::initializeAvcCodec(IOService* provider)
{
    if (!m_hasAvcCodec || m_avcCodecController) {
        return;
    }
    m_onboardMemoryMapper = new (std::nothrow) OnboardMemoryMapper;
    if (!m_onboardMemoryMapper) {
        IOLog("%s: Cannot allocate memory for target memory controller.\n", getName());
        return;
    }
    // The mapper logs its own failure.
    if (!m_onboardMemoryMapper->init(&m_dravo, OSDynamicCast(IOPCIDevice, provider))) {
        delete m_onboardMemoryMapper;
        m_onboardMemoryMapper = nullptr;
        return;
    }
    m_avcCodecController = new (std::nothrow) AvcCodecController;
    if (!m_avcCodecController) {
        IOLog("%s: Cannot allocate memory for AVC CODEC controller.\n", getName());
        return;
    }
    m_avcCodecController->init(&m_dravo, &m_eeprom);
    m_interfaces.avcCodec = m_avcCodecController;
}

// The engines that move frames and samples, and the reservations that lend the read engines to the codec.
void com_velnor_kdt_HL40Driver::initializeDataMovers()
{
    m_generalPurposeDMA.init(&m_dravo);
    m_videoWriteDMA.init(&m_dravo);
    m_mainVideoReadDMA.init(&m_dravo);
    m_secondaryVideoReadDMA.init(&m_dravo);
    m_scaler.init(&m_dravo);
    m_mainReservation = createVideoReadDMAReservation(&m_mainVideoReadDMA);
    m_secondaryReservation = createVideoReadDMAReservation(&m_secondaryVideoReadDMA);
    m_audioReadDMA.init(&m_dravo);
    m_audioWriteDMA.init(&m_dravo);
    m_interfaces.generalPurposeDMA = &m_generalPurposeDMA;
    m_interfaces.scaler = &m_scaler;
    m_interfaces.videoWriteDMA = &m_videoWriteDMA;
    m_interfaces.mainReadDMA = &m_mainVideoReadDMA;
    m_interfaces.secondaryReadDMA = &m_secondaryVideoReadDMA;
    m_interfaces.audioReadDMA = &m_audioReadDMA;
    m_interfaces.audioWriteDMA = &m_audioWriteDMA;
}

// The clock first: the genlock sets its standard. The tokens start free and need no set-up.
void com_velnor_kdt_HL40Driver::initializeClockAndSharedResources()
{
    m_clock.init(&m_dravo, m_clockResynchTimer);
    m_genlock.init(&m_dravo, &m_clock);
    m_memoryManager.init(m_onboardMemorySize);
    m_rs422.init(&m_dravo);
    m_timecodeController.init(&m_dravo);
    m_interfaces.clock = &m_clock;
    m_interfaces.memoryManager = &m_memoryManager;
    m_interfaces.rs422 = &m_rs422;
    m_interfaces.videoExclusiveAccess = &m_videoExclusiveAccess;
    m_interfaces.audioExclusiveAccess = &m_audioExclusiveAccess;
    m_interfaces.timecodeController = &m_timecodeController;
}

// Without the timer every resynchronisation of the clock happens at once.
void com_velnor_kdt_HL40Driver::createClockResynchTimer()
{
    if (m_clockResynchTimer) {
        return;
    }
    m_clockResynchTimer = IOTimerEventSource::timerEventSource(
        this, OSMemberFunctionCast(IOTimerEventSource::Action, this, &com_velnor_kdt_HL40Driver::resynchClockHandler));
    if (!m_clockResynchTimer || getWorkLoop()->addEventSource(m_clockResynchTimer) != kIOReturnSuccess) {
        OSSafeReleaseNULL(m_clockResynchTimer);
        IOLog("%s::initializeControllers | Could not setup clock resynch timer\n", getName());
    }
}

void com_velnor_kdt_HL40Driver::resynchClockHandler(IOTimerEventSource* timer)
{
    if (m_clock.isResynchTimer(timer)) {
        m_clock.resynchClockAndRestartOutputs();
    }
}

com_velnor_kdt_HL40VideoReadDMAReservation* com_velnor_kdt_HL40Driver::createVideoReadDMAReservation(
    com_velnor_kdt_DriverHelpers::VideoReadDMAInterface* engine)
{
    com_velnor_kdt_HL40VideoReadDMAReservation* reservation = OSTypeAlloc(com_velnor_kdt_HL40VideoReadDMAReservation);
    if (!reservation) {
        IOLog("%s::createVideoReadDMAReservation - Could not alloc VRDMA reservation\n", getName());
        return nullptr;
    }
    if (!reservation->init(engine)) {
        IOLog("%s::createVideoReadDMAReservation - Could not initialize VRDMA reservation\n", getName());
        reservation->release();
        return nullptr;
    }
    return reservation;
}

void com_velnor_kdt_HL40Driver::prepareNub(IOService* nub)
{
    if (com_velnor_kdt_HL40WYSIWYGDevice* wysiwyg = OSDynamicCast(com_velnor_kdt_HL40WYSIWYGDevice, nub)) {
        wysiwyg->setWYSIWYGInfoPtr(&m_wysiwygInfo);
    }
    com_velnor_kdt_RGBLookupDevice* rgbLookup = OSDynamicCast(com_velnor_kdt_RGBLookupDevice, nub);
    if (rgbLookup && m_interfaces.rgbLookupController) {
        rgbLookup->setRGBLookupInterface(m_interfaces.rgbLookupController);
    }
}

bool com_velnor_kdt_HL40Driver::buildNubDatabase(OSDictionary* properties, OSArray* nubs)
{
    if (!com_velnor_kdt_HL40SafetyDriver::buildNubDatabase(properties, nubs)) {
        return false;
    }
    for (const char* className : kFullDriverNubs) {
        IOService* nub = allocateNub(className);
        prepareNub(nub);
        if (addNub(nub, properties, nubs) == NubResult::Failed) {
            return false;
        }
    }
    return !m_hasAvcCodec || addNub(allocateNub(kAvcCodecNub), properties, nubs) != NubResult::Failed;
}

IOReturn com_velnor_kdt_HL40Driver::setPowerState(unsigned long powerStateOrdinal, IOService* whatDevice)
{
    return m_commandGate->runInGate([&] { return setPowerStateGated(powerStateOrdinal, whatDevice); });
}

// Interrupts are masked before the board goes down, and come back only after every register was replayed.
IOReturn com_velnor_kdt_HL40Driver::setPowerStateGated(unsigned long powerStateOrdinal, IOService* whatDevice)
{
    if (powerStateOrdinal == 0) {
        m_dravo.write(kDravoInterruptEnable, 0);
        m_analogVideoInput.setPowerState(false);
        return com_velnor_kdt_HL40SafetyDriver::setPowerState(powerStateOrdinal, whatDevice);
    }
    const IOReturn result = com_velnor_kdt_HL40SafetyDriver::setPowerState(powerStateOrdinal, whatDevice);
    // The chips, signal paths, clock and scaler the driver brings up re-apply their set-up here.
    setChipsPowerStateOn();
    m_clock.setPowerStateOn();
    m_scaler.setPowerStateOn();
    m_rgbLookupController.setPowerStateOn();
    acknowledgeAllInterrupts();
    setRegisterBits(kDravoSecondaryReadEnable, kSecondaryReadEngineStart, false);
    setRegisterBits(kDravoSecondaryReadEnable, kSecondaryReadEngineStart, true);
    m_pendingInterrupts.store(0);
    m_dravo.write(kDravoInterruptEnable, interruptEnableMask());
    // Last, so that the completion of a transfer it starts finds the interrupts enabled.
    m_generalPurposeDMA.setPowerStateOn();
    return result;
}

UInt32 com_velnor_kdt_HL40Driver::interruptEnableMask() const
{
    return m_hasAvcCodec ? kInterruptEnableMaskWithCodec : kInterruptEnableMask;
}

void com_velnor_kdt_HL40Driver::acknowledgeAllInterrupts()
{
    m_dravo.write(kDravoInterruptAcknowledge, kAcknowledgeAll);
    m_dravo.write(kDravoInterruptAcknowledge, 0);
}

// The first message-signalled interrupt the provider offers, else its first interrupt.
int com_velnor_kdt_HL40Driver::interruptIndex(IOService* provider)
{
    for (int index = 0;; ++index) {
        int type = 0;
        if (provider->getInterruptType(index, &type) != kIOReturnSuccess) {
            return 0;
        }
        if (type & kIOInterruptTypePCIMessaged) {
            return index;
        }
    }
}

bool com_velnor_kdt_HL40Driver::createInterruptEventSource(IOService* provider)
{
    if (!com_velnor_kdt_HL40SafetyDriver::createInterruptEventSource(provider)) {
        return false;
    }
    m_interruptLock = IOSimpleLockAlloc();
    if (!m_interruptLock) {
        IOLog("%s: Could not create simple lock.\n", getName());
        return false;
    }
    m_interruptSource = IOFilterInterruptEventSource::filterInterruptEventSource(
        this, OSMemberFunctionCast(IOInterruptEventSource::Action, this, &com_velnor_kdt_HL40Driver::interruptOccurred),
        OSMemberFunctionCast(IOFilterInterruptEventSource::Filter, this, &com_velnor_kdt_HL40Driver::checkForInterrupt),
        provider, interruptIndex(provider));
    if (!m_interruptSource) {
        IOLog("%s: Failed to create interrupt event source!\n", getName());
        return false;
    }
    if (getWorkLoop()->addEventSource(m_interruptSource) != kIOReturnSuccess) {
        IOLog("%s: Failed to add interrupt event source to workloop!\n", getName());
        OSSafeReleaseNULL(m_interruptSource);
        return false;
    }
    acknowledgeAllInterrupts();
    m_pendingInterrupts.store(0);
    m_interruptSource->enable();
    m_dravo.write(kDravoInterruptEnable, interruptEnableMask());
    return true;
}

void com_velnor_kdt_HL40Driver::destroyInterruptEventSource()
{
    IOWorkLoop* workLoop = getWorkLoop();
    if (m_interruptSource) {
        m_dravo.write(kDravoInterruptEnable, 0);
        m_interruptSource->disable();
        workLoop->removeEventSource(m_interruptSource);
        OSSafeReleaseNULL(m_interruptSource);
    }
    stopSignalPaths();
    OSSafeReleaseNULL(m_mainReservation);
    OSSafeReleaseNULL(m_secondaryReservation);
    if (m_clockResynchTimer) {
        m_clockResynchTimer->cancelTimeout();
        workLoop->removeEventSource(m_clockResynchTimer);
        OSSafeReleaseNULL(m_clockResynchTimer);
    }
    if (m_commandGate) {
        workLoop->removeEventSource(m_commandGate);
        OSSafeReleaseNULL(m_commandGate);
    }
    if (m_interruptLock) {
        IOSimpleLockFree(m_interruptLock);
        m_interruptLock = nullptr;
    }
    com_velnor_kdt_HL40SafetyDriver::destroyInterruptEventSource();
}

InterruptDispatcher* com_velnor_kdt_HL40Driver::getInterruptDispatcher(InterruptSourceEnum source)
{
    InterruptDispatcher* engine = nullptr;
    switch (source) {
    case kInterruptSourceClock:
        engine = m_interfaces.clock;
        break;
    case kInterruptSourceAudioWriteDMA:
        engine = m_interfaces.audioWriteDMA;
        break;
    case kInterruptSourceAudioReadDMA:
        engine = m_interfaces.audioReadDMA;
        break;
    case kInterruptSourceScaler:
        engine = m_interfaces.scaler;
        break;
    case kInterruptSourceVideoWriteDMA:
        engine = m_interfaces.videoWriteDMA;
        break;
    case kInterruptSourceRS422:
        engine = m_interfaces.rs422;
        break;
    case kInterruptSourceAvcCodec:
    case kInterruptSourceAvcCodecEndOfCommand:
    case kInterruptSourceAvcCodecCommandLoad:
        if (!m_avcCodecController) {
            return nullptr;
        }
        engine = source == kInterruptSourceAvcCodec            ? m_avcCodecController
                 : source == kInterruptSourceAvcCodecCommandLoad ? m_avcCodecController->getCmdldDispatcher()
                                                                 : m_avcCodecController->getEocDispatcher();
        break;
    default:
        break;
    }
    return engine ? engine : &m_vacantDispatchers[source];
}

// Interrupt context: reads the status, runs the primary handlers and acknowledges; the rest goes to the action.
bool com_velnor_kdt_HL40Driver::checkForInterrupt(IOFilterInterruptEventSource* source)
{
    UInt32 status = 0;
    if (!m_dravo.rawRead(kDravoInterruptStatus, &status) || status == 0) {
        return false;
    }
    IOSimpleLockLock(m_interruptLock);
    m_pendingInterrupts.store(m_pendingInterrupts.load() | status);
    IOSimpleLockUnlock(m_interruptLock);
    dispatchPrimary(status);
    m_dravo.write(kDravoInterruptAcknowledge, status);
    m_dravo.write(kDravoInterruptAcknowledge, kAcknowledgeFollowUp);
    source->signalInterrupt();
    return false;
}

void com_velnor_kdt_HL40Driver::dispatchPrimary(UInt32 status)
{
    for (const InterruptRoute& route : g_primaryInterruptRoutes) {
        if (!(status & (1u << route.bit))) {
            continue;
        }
        // The capture engine takes the field of this frame (status bit 24) before its handlers run.
        if (route.source == kInterruptSourceVideoWriteDMA) {
            m_videoWriteDMA.setVideoFieldIndicator((status >> kFieldOfCapturedFrameBit) & 1);
        }
        if (InterruptDispatcher* dispatcher = getInterruptDispatcher(route.source)) {
            dispatcher->dispatchPrimaryInterrupt();
        }
    }
}

// Bits that arrive while the action runs are taken by its next turn.
void com_velnor_kdt_HL40Driver::interruptOccurred(IOInterruptEventSource* source, int count)
{
    while (m_pendingInterrupts.load() != 0) {
        const bool enabled = ml_set_interrupts_enabled(false);
        IOSimpleLockLock(m_interruptLock);
        const UInt32 pending = m_pendingInterrupts.exchange(0);
        IOSimpleLockUnlock(m_interruptLock);
        ml_set_interrupts_enabled(enabled);
        dispatchSecondary(pending);
    }
}

void com_velnor_kdt_HL40Driver::dispatchSecondary(UInt32 pending)
{
    for (const InterruptRoute& route : g_secondaryInterruptRoutes) {
        if (!(pending & (1u << route.bit))) {
            continue;
        }
        // The GP-DMA engine takes its own completion; it is no dispatcher of its own.
        if (route.source == kInterruptSourceGeneralPurposeDMA) {
            m_generalPurposeDMA.handleSecondaryInterrupt();
        }
        if (route.source == kInterruptSourceOverheat) {
            IOLog("%s: Shuting down the HL40 board because of temperature overheat.\n", getName());
            shutDownBoardNow();
        } else if (route.source == kInterruptSourceGenlock) {
            m_genlock.interruptOccurred();
        } else if (route.source == kInterruptSourceHDMIOutput) {
            m_hdmiOutput.interruptOccurred();
        } else if (InterruptDispatcher* dispatcher = getInterruptDispatcher(route.source)) {
            dispatcher->dispatchSecondaryInterrupt();
        }
    }
}
