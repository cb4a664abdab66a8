// Audio devices: names in the registry for clients, and the engines they own.
#include <IOKit/audio/IOAudioDevice.h>
#include <IOKit/audio/IOAudioEngine.h>
#include <libkern/c++/OSArray.h>
#include <libkern/c++/OSIterator.h>
#include <libkern/c++/OSString.h>

// Describes an audio device to clients through registry properties and manages the engines
// activated on it. start brings up the base service and then the driver's initHardware;
// activateAudioEngine attaches, starts and publishes an engine, and stop terminates the engines
// that are still active before letting go of them. copyDeviceWithName finds a device again by the
// name it published.
#define super IOService
OSDefineMetaClassAndStructors(IOAudioDevice, IOService)

bool IOAudioDevice::init(OSDictionary* properties)
{
    if (!super::init(properties))
        return false;
    m_engines = OSArray::withCapacity(2);
    return m_engines != nullptr;
}

void IOAudioDevice::free()
{
    OSSafeReleaseNULL(m_engines);
    super::free();
}

bool IOAudioDevice::start(IOService* provider)
{
    return super::start(provider) && initHardware(provider);
}

// Engines are clients of the device, so a termination of the device stops them first; a device stopped on
// its own (a failed start) takes down whatever engines it had activated.
void IOAudioDevice::stop(IOService* provider)
{
    for (unsigned int i = 0; i < m_engines->getCount(); ++i) {
        auto* engine = static_cast<IOAudioEngine*>(m_engines->getObject(i));
        // Engines already terminated along with the device are skipped. For the others the
        // synchronous option waits until termination is complete, so the flush below does not drop
        // an engine that is still stopping.
        if (!engine->isInactive())
            engine->terminate(kIOServiceSynchronous);
    }
    m_engines->flushCollection();
    super::stop(provider);
}

bool IOAudioDevice::initHardware(IOService*)
{
    return true;
}

void IOAudioDevice::setStringProperty(const char* key, const char* value)
{
    // A null value leaves a property set earlier as it is.
    if (value)
        setProperty(key, value);
}

void IOAudioDevice::setDeviceName(const char* name)
{
    setStringProperty(kIOAudioDeviceNameKey, name);
}

void IOAudioDevice::setDeviceShortName(const char* name)
{
    setStringProperty(kIOAudioDeviceShortNameKey, name);
}

void IOAudioDevice::setManufacturerName(const char* name)
{
    setStringProperty(kIOAudioDeviceManufacturerNameKey, name);
}

void IOAudioDevice::setDeviceTransportType(UInt32 type)
{
    setProperty(kIOAudioDeviceTransportTypeKey, type, 32);
}

void IOAudioDevice::setDeviceCanBeDefault(UInt32 defaultFlags)
{
    setProperty(kIOAudioDeviceCanBeDefaultKey, defaultFlags, 32);
}

IOReturn IOAudioDevice::activateAudioEngine(IOAudioEngine* engine)
{
    if (!engine)
        return kIOReturnBadArgument;
    if (!engine->attach(this))
        return kIOReturnError;
    // A failed start has to be undone with detach, or the engine would stay attached to the device
    // without being in m_engines.
    if (!engine->start(this)) {
        engine->detach(this);
        return kIOReturnError;
    }
    // The array retains the engine, so the caller may release its own reference. Registration
    // comes last because it lets clients match the engine, which must be started by then.
    m_engines->setObject(engine);
    engine->registerService();
    return kIOReturnSuccess;
}

unsigned int IOAudioDevice::getAudioEngineCount() const
{
    return m_engines->getCount();
}

IOAudioEngine* IOAudioDevice::getAudioEngine(unsigned int index) const
{
    return static_cast<IOAudioEngine*>(m_engines->getObject(index));
}

IOAudioDevice* IOAudioDevice::copyDeviceWithName(const char* name)
{
    OSDictionary* matching = serviceMatching("IOAudioDevice");
    OSIterator* services = getMatchingServices(matching);
    // getMatchingServices does not consume the dictionary, so the reference from serviceMatching
    // is released here.
    matching->release();
    IOAudioDevice* found = nullptr;
    while (OSObject* object = services ? services->getNextObject() : nullptr) {
        auto* device = OSDynamicCast(IOAudioDevice, object);
        auto* deviceName = device ? OSDynamicCast(OSString, device->getProperty(kIOAudioDeviceNameKey)) : nullptr;
        if (deviceName && deviceName->isEqualTo(name)) {
            found = device;
            // The iterator's objects are not the caller's, so the match is retained before the
            // iterator goes away; the caller must release it.
            found->retain();
            break;
        }
    }
    OSSafeReleaseNULL(services);
    return found;
}
