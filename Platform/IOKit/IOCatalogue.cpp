// The personality catalogue and the registrars through which kernel extensions fill it at boot.
#include <IOKit/IOCatalogue.h>

#include "IOServicePrivate.h"

// Gathers the personality dictionaries that describe drivers and finds those that fit a given
// provider. Each IOPersonalityRegistrar adds a builder function to one shared list;
// copyRegisteredPersonalities runs the builders and returns an array, which addDrivers takes in
// and appends to m_personalities. copyPersonalitiesForProvider then filters that array by the
// provider's class. m_lock guards m_personalities in addDrivers and in both queries.
#define super OSObject
OSDefineMetaClassAndStructors(IOCatalogue, OSObject)

IOCatalogue* gIOCatalogue;

namespace {

std::vector<IOPersonalityRegistrar::Builder>& builders()
{
    // Built on first use, so a registrar constructed during static initialisation finds the list
    // whatever the order of the source files. It is not deleted, so it also outlives static
    // destruction.
    static auto* list = new std::vector<IOPersonalityRegistrar::Builder>;
    return *list;
}

}  // namespace

IOPersonalityRegistrar::IOPersonalityRegistrar(Builder builder)
{
    builders().push_back(builder);
}

size_t IOPersonalityRegistrar::count()
{
    return builders().size();
}

// Called by the kernel at boot.
OSArray* copyRegisteredPersonalities()
{
    OSArray* personalities = OSArray::withCapacity(unsigned(builders().size()));
    for (IOPersonalityRegistrar::Builder builder : builders()) {
        if (OSDictionary* personality = builder()) {
            personalities->setObject(personality);
            // The array holds its own reference, so the one the builder returned is dropped here.
            // A builder that returns null adds no entry.
            personality->release();
        }
    }
    return personalities;
}

OSDictionary* IOPersonalityCreate(const char* ioClass, const char* providerClass, SInt32 probeScore)
{
    OSDictionary* personality = OSDictionary::withCapacity(4);
    OSString* className = OSString::withCString(ioClass);
    OSString* provider = OSString::withCString(providerClass);
    // A negative score is kept as its 32-bit pattern: -1 is stored as 0xFFFFFFFF, so a reader must
    // convert back to SInt32.
    OSNumber* score = OSNumber::withNumber(UInt32(probeScore), 32);
    personality->setObject(kIOClassKey, className);
    personality->setObject(kIOProviderClassKey, provider);
    personality->setObject(kIOProbeScoreKey, score);
    OSSafeRelease(className);
    OSSafeRelease(provider);
    OSSafeRelease(score);
    return personality;
}

void IOCatalogue::free()
{
    OSSafeReleaseNULL(m_personalities);
    super::free();
}

bool IOCatalogue::addDrivers(OSArray* personalities, bool doNubMatching)
{
    if (!personalities)
        return false;
    {
        // The guard ends before services are registered again, so a catalogue query made from
        // there can take m_lock.
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_personalities)
            m_personalities = OSArray::withCapacity(personalities->getCount());
        for (unsigned int i = 0; i < personalities->getCount(); ++i) {
            OSDictionary* personality = OSDynamicCast(OSDictionary, personalities->getObject(i));
            // Only dictionaries get past this check, which is why copyPersonalitiesForProvider
            // uses its cast result without testing it.
            if (!personality || !personality->getObject(kIOClassKey)) {
                IOLog("IOCatalogue::addDrivers - personality %u has no IOClass; ignored\n", i);
                continue;
            }
            m_personalities->setObject(personality);
        }
    }
    if (doNubMatching) {
        // Registered services get another chance; categories that already have a driver stay as they are.
        for (IOService* service : IOServiceKernel::registeredServices()) {
            service->registerService();
            service->release();
        }
    }
    return true;
}

OSArray* IOCatalogue::copyPersonalitiesForProvider(const IOService* service) const
{
    OSArray* result = OSArray::withCapacity(4);
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_personalities)
        return result;
    for (unsigned int i = 0; i < m_personalities->getCount(); ++i) {
        OSDictionary* personality = OSDynamicCast(OSDictionary, m_personalities->getObject(i));
        OSString* providerClass = OSDynamicCast(OSString, personality->getObject(kIOProviderClassKey));
        const OSMetaClass* meta =
            providerClass ? OSMetaClass::getMetaClassWithName(providerClass->getCStringNoCopy()) : nullptr;
        // Inheritance counts, so a personality that names a base class also fits providers of its
        // subclasses. One with no provider class, or with a class name the runtime doesn't know,
        // fits none.
        if (meta && service->getMetaClass()->inheritsFrom(meta))
            result->setObject(personality);
    }
    return result;
}

unsigned int IOCatalogue::getCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_personalities ? m_personalities->getCount() : 0;
}
