// RGB-lookup nub: forwards each operation to the board's controller through its command gate.
#include <DriverHelpers/RGBLookupDevice.h>

#include <IOKit/IOLib.h>

#include <DriverHelpers/CommandGate.h>
#include <DriverHelpers/RGBLookupUserClient.h>
#include <DriverHelpers/UserClientSupport.h>

using com_velnor_kdt_DriverHelpers::RGBLookupInterface;

// Hands lookup-table, procamp and coefficient operations to one registered controller object, each
// run inside a command gate on the work loop. The public operations are thin lambdas around
// runOnInterface(), which returns kIOReturnNotReady until start() has made the gate and
// setRGBLookupInterface() has stored a controller. stop() and a failed start() share _cleanUp(),
// which drops both again.
OSDefineMetaClassAndStructors(com_velnor_kdt_RGBLookupDevice, IOService)

bool com_velnor_kdt_RGBLookupDevice::setRGBLookupInterface(RGBLookupInterface* lookup)
{
    // The exchange succeeds only while the slot is empty: a second controller gets false and the
    // first stays. Passing null cannot clear a stored controller; _cleanUp() does that.
    RGBLookupInterface* none = nullptr;
    return m_interface.compare_exchange_strong(none, lookup);
}

bool com_velnor_kdt_RGBLookupDevice::start(IOService* provider)
{
    // Doubles as the failure flag: the chain stops at the first step that fails, and a later step
    // needs the result of the earlier ones, as the gate needs the work loop.
    const char* failure = nullptr;
    if (!IOService::start(provider)) {
        failure = "%s::start - Our super failed to start.\n";
    } else if (!(m_workLoop = getWorkLoop())) {
        failure = "%s::start - Could not get the work loop.\n";
    } else if (!(m_commandGate = addCommandGate(this, m_workLoop))) {
        failure = "";
    }
    if (failure) {
        IOLog(failure, getName());
        _cleanUp(provider);
        IOService::stop(provider);
        return false;
    }
    // Published last, so a client that matches on the service finds the gate in place. The
    // controller may still be absent, in which case operations report not ready.
    registerService();
    return true;
}

void com_velnor_kdt_RGBLookupDevice::_cleanUp(IOService* provider)
{
    // The gate leaves the work loop before its reference is dropped, and m_workLoop is cleared
    // only afterwards because the removal goes through it. A second call skips this block.
    if (m_commandGate) {
        m_workLoop->removeEventSource(m_commandGate);
        m_commandGate->release();
        m_commandGate = nullptr;
    }
    // Cleared without a release, since getWorkLoop() hands out no reference.
    m_workLoop = nullptr;
    m_interface.store(nullptr);
}

void com_velnor_kdt_RGBLookupDevice::stop(IOService* provider)
{
    _cleanUp(provider);
    IOService::stop(provider);
}

IOReturn com_velnor_kdt_RGBLookupDevice::newUserClient(task_t owningTask, void* securityID, UInt32 type,
                                                       OSDictionary* properties, IOUserClient** handler)
{
    static const com_velnor_kdt_DriverHelpers::UserClientCreationLines lines = {
        "com_velnor_kdt_RGBLookupDevice::newUserClient: failed allocation\n",
        "com_velnor_kdt_RGBLookupDevice::newUserClient: failed iniWithTask\n",
        "com_velnor_kdt_RGBLookupDevice::newUserClient: failed attach\n",
        "com_velnor_kdt_RGBLookupDevice::newUserClient: failed start\n",
        nullptr,
    };
    return com_velnor_kdt_DriverHelpers::OpenUserClient(this, OSTypeAlloc(com_velnor_kdt_RGBLookupUserClient),
                                                        owningTask, securityID, type, properties, handler, lines);
}

// Success means that the controller was called, not that it accepted the values: the operation's
// own outcome is not passed back.
template <class Operation>
IOReturn com_velnor_kdt_RGBLookupDevice::runOnInterface(Operation operation)
{
    if (!m_commandGate) {
        return kIOReturnNotReady;
    }
    return m_commandGate->runInGate([&] {
        // Loaded once, so the null test and the call use the same pointer even if _cleanUp()
        // empties the slot in between.
        RGBLookupInterface* lookup = m_interface.load();
        if (!lookup) {
            return kIOReturnNotReady;
        }
        operation(lookup);
        return kIOReturnSuccess;
    });
}

// When the result is kIOReturnNotReady neither output has been written, so the caller must
// initialise both.
IOReturn com_velnor_kdt_RGBLookupDevice::validateUserSettings(uint64_t* forceHdmiOutputRgb, uint64_t* rgbLookupEnabled)
{
    return runOnInterface(
        [&](RGBLookupInterface* lookup) { lookup->validateUserSettings(forceHdmiOutputRgb, rgbLookupEnabled); });
}

IOReturn com_velnor_kdt_RGBLookupDevice::setIsCalibrating(uint64_t calibrating)
{
    return runOnInterface([&](RGBLookupInterface* lookup) { lookup->setIsCalibrating(calibrating); });
}

IOReturn com_velnor_kdt_RGBLookupDevice::setProcamp(int hue, int chroma, int contrast, int brightness)
{
    return runOnInterface([&](RGBLookupInterface* lookup) { lookup->setProcamp(hue, chroma, contrast, brightness); });
}

IOReturn com_velnor_kdt_RGBLookupDevice::getRedLookupTable(RGBLookupUserClientTable* table)
{
    return runOnInterface([&](RGBLookupInterface* lookup) { lookup->getRedLookupTable(table); });
}

// The table is dereferenced inside the gate, once a controller is found, so it must be non-null
// and stay valid until the call returns.
IOReturn com_velnor_kdt_RGBLookupDevice::setRedLookupTable(const RGBLookupUserClientTable* table)
{
    return runOnInterface([&](RGBLookupInterface* lookup) { lookup->setRedLookupTable(*table); });
}

IOReturn com_velnor_kdt_RGBLookupDevice::getGreenLookupTable(RGBLookupUserClientTable* table)
{
    return runOnInterface([&](RGBLookupInterface* lookup) { lookup->getGreenLookupTable(table); });
}

IOReturn com_velnor_kdt_RGBLookupDevice::setGreenLookupTable(const RGBLookupUserClientTable* table)
{
    return runOnInterface([&](RGBLookupInterface* lookup) { lookup->setGreenLookupTable(*table); });
}

IOReturn com_velnor_kdt_RGBLookupDevice::getBlueLookupTable(RGBLookupUserClientTable* table)
{
    return runOnInterface([&](RGBLookupInterface* lookup) { lookup->getBlueLookupTable(table); });
}

IOReturn com_velnor_kdt_RGBLookupDevice::setBlueLookupTable(const RGBLookupUserClientTable* table)
{
    return runOnInterface([&](RGBLookupInterface* lookup) { lookup->setBlueLookupTable(*table); });
}

// The record's first 24 bytes are the standard-definition matrix, the next 24 the high-definition one.
IOReturn com_velnor_kdt_RGBLookupDevice::setYCbCrToRGBCoefficients(
    const RGBLookupUserClientYCbCrToRGBCoefficientsForAD9889B* coefficients)
{
    // Both matrices go over in one gated call, so no other gated operation runs between the two.
    return runOnInterface([&](RGBLookupInterface* lookup) {
        lookup->setYCbCrToRGBCoefficients(coefficients->standardDefinition, coefficients->highDefinition);
    });
}
