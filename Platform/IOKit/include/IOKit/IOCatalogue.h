// The catalogue of driver personalities that matching consults; kernel extensions add theirs at load time.
#pragma once

#include <IOKit/IOService.h>

class IOCatalogue : public OSObject {
    OSDeclareDefaultStructors(IOCatalogue);

public:
    // Adds personalities (dictionaries with IOClass, IOProviderClass, optional IOProbeScore and
    // IOMatchCategory, and matching keys) and matches registered services against them.
    virtual bool addDrivers(OSArray* personalities, bool doNubMatching = true);
    // A retained snapshot of the personalities whose IOProviderClass the service's class satisfies.
    OSArray* copyPersonalitiesForProvider(const IOService* service) const;
    unsigned int getCount() const;

protected:
    void free() override;

private:
    friend class IOKernel;
    mutable std::mutex m_lock;
    OSArray* m_personalities;
};

extern IOCatalogue* gIOCatalogue;

// A personality dictionary to fill in: IOClass, IOProviderClass and IOProbeScore set. The caller releases it.
OSDictionary* IOPersonalityCreate(const char* ioClass, const char* providerClass, SInt32 probeScore = 0);

// A kernel extension declares its personalities with a static registrar in one of its sources:
//     static IOPersonalityRegistrar gPersonalities([] {
//         OSDictionary* p = IOPersonalityCreate("com_example_Driver", "IOPCIDevice", 100);
//         ...; return p; });
// The builder runs when the kernel boots (kernel objects cannot be made during static initialisation).
class IOPersonalityRegistrar {
public:
    using Builder = OSDictionary* (*)();
    explicit IOPersonalityRegistrar(Builder builder);
    // How many the kernel extensions in the process (linked or loaded) registered.
    static size_t count();
};
