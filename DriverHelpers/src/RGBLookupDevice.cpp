// RGB-lookup nub: forwards each operation to the board's controller through its command gate.
#include <DriverHelpers/RGBLookupDevice.h>

#include <IOKit/IOLib.h>

#include <DriverHelpers/RGBLookupUserClient.h>
#include <DriverHelpers/UserClientSupport.h>

using com_velnor_kdt_DriverHelpers::RGBLookupInterface;

OSDefineMetaClassAndStructors(com_velnor_kdt_RGBLookupDevice, IOService)

bool com_velnor_kdt_RGBLookupDevice::setRGBLookupInterface(RGBLookupInterface* lookup)
{
    RGBLookupInterface* none = nullptr;
    return m_interface.compare_exchange_strong(none, lookup);
}

bool com_velnor_kdt_RGBLookupDevice::start(IOService* provider)
{
    const char* failure = nullptr;
    if (!IOService::start(provider)) {
        failure = "%s::start - Our super failed to start.\n";
    } else if (!(m_workLoop = getWorkLoop())) {
        failure = "%s::start - Could not get the work loop.\n";
    } else if (!(m_commandGate = IOCommandGate::commandGate(this))) {
        failure = "%s::start - Could not create command gate.\n";
    } else if (m_workLoop->addEventSource(m_commandGate) != kIOReturnSuccess) {
        failure = "%s::start - Could not add command gate to work loop.\n";
        m_commandGate->release();
        m_commandGate = nullptr;
    }
    if (failure) {
        IOLog(failure, getName());
        _cleanUp(provider);
        IOService::stop(provider);
        return false;
    }
    registerService();
    return true;
}

void com_velnor_kdt_RGBLookupDevice::_cleanUp(IOService* provider)
{
    if (m_commandGate) {
        m_workLoop->removeEventSource(m_commandGate);
        m_commandGate->release();
        m_commandGate = nullptr;
    }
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

IOReturn com_velnor_kdt_RGBLookupDevice::runGated(IOCommandGate::Action action, void* arg0, void* arg1)
{
    if (!m_commandGate) {
        return kIOReturnNotReady;
    }
    return m_commandGate->runAction(action, arg0, arg1);
}

template <class Operation>
IOReturn com_velnor_kdt_RGBLookupDevice::withInterface(OSObject* owner, Operation operation)
{
    RGBLookupInterface* lookup = static_cast<com_velnor_kdt_RGBLookupDevice*>(owner)->m_interface.load();
    if (!lookup) {
        return kIOReturnNotReady;
    }
    operation(lookup);
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_RGBLookupDevice::validateUserSettings(uint64_t* forceHdmiOutputRgb, uint64_t* rgbLookupEnabled)
{
    return runGated(&_validateUserSettingsGated, forceHdmiOutputRgb, rgbLookupEnabled);
}

IOReturn com_velnor_kdt_RGBLookupDevice::setIsCalibrating(uint64_t calibrating)
{
    return runGated(&_setIsCalibratingGated, &calibrating);
}

IOReturn com_velnor_kdt_RGBLookupDevice::setProcamp(int hue, int chroma, int contrast, int brightness)
{
    int values[4] = {hue, chroma, contrast, brightness};
    return runGated(&_setProcampGated, values);
}

IOReturn com_velnor_kdt_RGBLookupDevice::getRedLookupTable(RGBLookupUserClientTable* table)
{
    return runGated(&_getRedLookupTableGated, table);
}

IOReturn com_velnor_kdt_RGBLookupDevice::setRedLookupTable(const RGBLookupUserClientTable* table)
{
    return runGated(&_setRedLookupTableGated, const_cast<RGBLookupUserClientTable*>(table));
}

IOReturn com_velnor_kdt_RGBLookupDevice::getGreenLookupTable(RGBLookupUserClientTable* table)
{
    return runGated(&_getGreenLookupTableGated, table);
}

IOReturn com_velnor_kdt_RGBLookupDevice::setGreenLookupTable(const RGBLookupUserClientTable* table)
{
    return runGated(&_setGreenLookupTableGated, const_cast<RGBLookupUserClientTable*>(table));
}

IOReturn com_velnor_kdt_RGBLookupDevice::getBlueLookupTable(RGBLookupUserClientTable* table)
{
    return runGated(&_getBlueLookupTableGated, table);
}

IOReturn com_velnor_kdt_RGBLookupDevice::setBlueLookupTable(const RGBLookupUserClientTable* table)
{
    return runGated(&_setBlueLookupTableGated, const_cast<RGBLookupUserClientTable*>(table));
}

IOReturn com_velnor_kdt_RGBLookupDevice::setYCbCrToRGBCoefficients(
    const RGBLookupUserClientYCbCrToRGBCoefficientsForAD9889B* coefficients)
{
    return runGated(&_setYCbCrToRGBCoefficients,
                    const_cast<RGBLookupUserClientYCbCrToRGBCoefficientsForAD9889B*>(coefficients));
}

IOReturn com_velnor_kdt_RGBLookupDevice::_validateUserSettingsGated(OSObject* owner, void* forceRgb, void* enabled,
                                                                    void*, void*)
{
    return withInterface(owner, [&](RGBLookupInterface* lookup) {
        lookup->validateUserSettings(static_cast<uint64_t*>(forceRgb), static_cast<uint64_t*>(enabled));
    });
}

IOReturn com_velnor_kdt_RGBLookupDevice::_setIsCalibratingGated(OSObject* owner, void* calibrating, void*, void*,
                                                                void*)
{
    return withInterface(owner, [&](RGBLookupInterface* lookup) {
        lookup->setIsCalibrating(*static_cast<const uint64_t*>(calibrating));
    });
}

IOReturn com_velnor_kdt_RGBLookupDevice::_setProcampGated(OSObject* owner, void* values, void*, void*, void*)
{
    const int* procamp = static_cast<const int*>(values);
    return withInterface(owner, [&](RGBLookupInterface* lookup) {
        lookup->setProcamp(procamp[0], procamp[1], procamp[2], procamp[3]);
    });
}

IOReturn com_velnor_kdt_RGBLookupDevice::_getRedLookupTableGated(OSObject* owner, void* table, void*, void*, void*)
{
    return withInterface(owner, [&](RGBLookupInterface* lookup) {
        lookup->getRedLookupTable(static_cast<RGBLookupUserClientTable*>(table));
    });
}

IOReturn com_velnor_kdt_RGBLookupDevice::_setRedLookupTableGated(OSObject* owner, void* table, void*, void*, void*)
{
    return withInterface(owner, [&](RGBLookupInterface* lookup) {
        lookup->setRedLookupTable(*static_cast<const RGBLookupUserClientTable*>(table));
    });
}

IOReturn com_velnor_kdt_RGBLookupDevice::_getGreenLookupTableGated(OSObject* owner, void* table, void*, void*, void*)
{
    return withInterface(owner, [&](RGBLookupInterface* lookup) {
        lookup->getGreenLookupTable(static_cast<RGBLookupUserClientTable*>(table));
    });
}

IOReturn com_velnor_kdt_RGBLookupDevice::_setGreenLookupTableGated(OSObject* owner, void* table, void*, void*, void*)
{
    return withInterface(owner, [&](RGBLookupInterface* lookup) {
        lookup->setGreenLookupTable(*static_cast<const RGBLookupUserClientTable*>(table));
    });
}

IOReturn com_velnor_kdt_RGBLookupDevice::_getBlueLookupTableGated(OSObject* owner, void* table, void*, void*, void*)
{
    return withInterface(owner, [&](RGBLookupInterface* lookup) {
        lookup->getBlueLookupTable(static_cast<RGBLookupUserClientTable*>(table));
    });
}

IOReturn com_velnor_kdt_RGBLookupDevice::_setBlueLookupTableGated(OSObject* owner, void* table, void*, void*, void*)
{
    return withInterface(owner, [&](RGBLookupInterface* lookup) {
        lookup->setBlueLookupTable(*static_cast<const RGBLookupUserClientTable*>(table));
    });
}

// The record's first 24 bytes are the standard-definition matrix, the next 24 the high-definition one.
IOReturn com_velnor_kdt_RGBLookupDevice::_setYCbCrToRGBCoefficients(OSObject* owner, void* coefficients, void*,
                                                                    void*, void*)
{
    const auto* matrices = static_cast<const RGBLookupUserClientYCbCrToRGBCoefficientsForAD9889B*>(coefficients);
    return withInterface(owner, [&](RGBLookupInterface* lookup) {
        lookup->setYCbCrToRGBCoefficients(matrices->standardDefinition, matrices->highDefinition);
    });
}
