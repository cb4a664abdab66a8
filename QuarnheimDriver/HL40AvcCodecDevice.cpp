// The AVC codec nub of the board driver, published only on boards with the codec: the codec objects, and the
// video read engines lent to the codec on the board's work loop.
#include "HL40AvcCodecDevice.h"

#include <DriverHelpers/CommandGate.h>

#include "BoardNub.h"
#include "HL40Driver.h"

using namespace com_velnor_kdt_DriverHelpers;

// Gives the codec driver the board objects it needs and lends it a video read engine. Start
// obtains the board driver and a command gate before registering the service. Reserving and
// unreserving run inside that gate, so they are serialized with each other and with other work on
// the loop. Each reservation must be paired with an unreserve, which gives the engines back to the
// video outputs.
OSDefineMetaClassAndStructors(com_velnor_kdt_HL40AvcCodecDevice, com_velnor_kdt_AvcCodecDevice)

bool com_velnor_kdt_HL40AvcCodecDevice::init(OSDictionary* dictionary)
{
    // These are cleared before the base init because free calls cleanUp, which tests the gate
    // pointer.
    m_workLoop = nullptr;
    m_commandGate = nullptr;
    m_driver = nullptr;
    return com_velnor_kdt_AvcCodecDevice::init(dictionary);
}

bool com_velnor_kdt_HL40AvcCodecDevice::start(IOService* provider)
{
    if (!com_velnor_kdt_Quarnheim::startBoardNub(this, provider, &m_driver)) {
        return false;
    }
    // getWorkLoop adds no reference, so the pointer is only cleared later and not released.
    m_workLoop = getWorkLoop();
    if (!m_workLoop) {
        IOLog("%s: Could not get the default work loop.\n", getName());
    } else {
        m_commandGate = com_velnor_kdt_DriverHelpers::addCommandGate(this, m_workLoop);
    }
    // Catches both failures, a missing work loop and a gate that could not be added.
    if (!m_commandGate) {
        cleanUp();
        // Calls the IOService version directly to undo the start; this class's own stop is not
        // involved.
        IOService::stop(provider);
        return false;
    }
    registerService();
    return true;
}

// Can run more than once, as in stop and then free, because the gate pointer is null after the
// first time. The gate leaves the work loop before its reference is dropped.
void com_velnor_kdt_HL40AvcCodecDevice::cleanUp()
{
    if (m_commandGate) {
        m_workLoop->removeEventSource(m_commandGate);
        OSSafeReleaseNULL(m_commandGate);
    }
}

void com_velnor_kdt_HL40AvcCodecDevice::stop(IOService* provider)
{
    cleanUp();
    com_velnor_kdt_AvcCodecDevice::stop(provider);
}

void com_velnor_kdt_HL40AvcCodecDevice::free()
{
    // Covers an object freed without stop, and must come before m_workLoop is cleared, since
    // removing the gate needs it.
    cleanUp();
    m_workLoop = nullptr;
    m_driver = nullptr;
    com_velnor_kdt_AvcCodecDevice::free();
}

// Null until start has found the driver, so callers must check the result; the getters below do
// the same.
AvcCodecInterface* com_velnor_kdt_HL40AvcCodecDevice::getAvcCodecInterfacePointer() const
{
    return m_driver ? m_driver->getAvcCodecController() : nullptr;
}

GeneralPurposeDMAInterface* com_velnor_kdt_HL40AvcCodecDevice::getGpdmaInterfacePointer() const
{
    return m_driver ? m_driver->getBoardInterfaces().generalPurposeDMA : nullptr;
}

OnboardMemoryMapperInterface* com_velnor_kdt_HL40AvcCodecDevice::getOnboardMemoryMapperInterfacePointer() const
{
    return m_driver ? m_driver->getOnboardMemoryMapper() : nullptr;
}

MemoryManagerInterface* com_velnor_kdt_HL40AvcCodecDevice::getMemoryManagerInterfacePointer() const
{
    return m_driver ? m_driver->getBoardInterfaces().memoryManager : nullptr;
}

ScalerInterface* com_velnor_kdt_HL40AvcCodecDevice::getScalerInterfacePointer() const
{
    return m_driver ? m_driver->getBoardInterfaces().scaler : nullptr;
}

ExclusiveAccessInterface* com_velnor_kdt_HL40AvcCodecDevice::getExclusiveAccessInterfacePointer() const
{
    return m_driver ? m_driver->getBoardInterfaces().videoExclusiveAccess : nullptr;
}

VideoReadDMAInterface* com_velnor_kdt_HL40AvcCodecDevice::reserveCodecDmaInterfacePointer()
{
    VideoReadDMAInterface* engine = nullptr;
    // Without a secondary reservation or a gate the caller gets null, and neither the engines nor
    // the output path are touched.
    if (m_driver && m_driver->getSecondaryReadDMAReservation() && m_commandGate) {
        // The gated call finishes before it returns, so capturing the local by reference is sound.
        m_commandGate->runInGate([&] { engine = reserveGated(); });
    }
    return engine;
}

void com_velnor_kdt_HL40AvcCodecDevice::unreserveCodecDmaInterfacePointer()
{
    // Same conditions as reserving, so a board on which reserving did nothing also skips this.
    if (m_driver && m_driver->getSecondaryReadDMAReservation() && m_commandGate) {
        m_commandGate->runInGate([this] { unreserveGated(); });
    }
}

// Both engines are taken, the main one only so that the outputs cannot use it; the outputs then leave them.
VideoReadDMAInterface* com_velnor_kdt_HL40AvcCodecDevice::reserveGated()
{
    // The main reservation is optional; a missing one does not stop the loan of the secondary
    // engine.
    if (com_velnor_kdt_HL40VideoReadDMAReservation* main = m_driver->getMainReadDMAReservation()) {
        main->reserve();
    }
    VideoReadDMAInterface* engine = m_driver->getSecondaryReadDMAReservation()->reserve();
    m_driver->getVideoOutputController()->overridePath();
    return engine;
}

// Undoes reserveGated in exact reverse order: output path, secondary engine, then main engine.
void com_velnor_kdt_HL40AvcCodecDevice::unreserveGated()
{
    m_driver->getVideoOutputController()->resumePath();
    m_driver->getSecondaryReadDMAReservation()->unreserve();
    if (com_velnor_kdt_HL40VideoReadDMAReservation* main = m_driver->getMainReadDMAReservation()) {
        main->unreserve();
    }
}
