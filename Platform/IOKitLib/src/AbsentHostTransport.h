// The transport of a program whose kernel host did not load: every call finds no kernel.
#pragma once

#include <IOKit/IOReturn.h>
#include <IOKitLib/Transport.h>

namespace IOKitLib {

// What a program gets when the embedded kernel host's library is missing or broken: the program keeps running, and
// each call that needs the kernel answers kIOReturnNotFound, as on a machine without the package's drivers.
class AbsentHostTransport : public Transport {
public:
    void setEventHandler(EventHandler) override {}
    TaskName selfTask() override { return 0; }
    void releaseObject(KernelObject) override {}
    int32_t waitQuiet() override { return kIOReturnNotFound; }
    int32_t matchingServices(const PropertyValue&, std::vector<KernelObject>&) override { return kIOReturnNotFound; }
    int32_t registryRoot(KernelObject&) override { return kIOReturnNotFound; }
    int32_t childEntries(KernelObject, std::vector<KernelObject>&) override { return kIOReturnNotFound; }
    int32_t entryIdentity(KernelObject, EntryIdentity&) override { return kIOReturnNotFound; }
    int32_t entryConformsTo(KernelObject, const std::string&, bool&) override { return kIOReturnNotFound; }
    int32_t entryProperties(KernelObject, PropertyValue&) override { return kIOReturnNotFound; }
    int32_t entryProperty(KernelObject, const std::string&, PropertyValue&) override { return kIOReturnNotFound; }
    int32_t openConnection(KernelObject, TaskName, uint32_t, KernelObject&) override { return kIOReturnNotFound; }
    int32_t closeConnection(KernelObject) override { return kIOReturnNotFound; }
    int32_t callMethod(KernelObject, const MethodCall&, MethodReply&) override { return kIOReturnNotFound; }
    int32_t mapMemory(KernelObject, uint32_t, TaskName, uint32_t, uint64_t&, uint64_t&) override
    {
        return kIOReturnNotFound;
    }
    int32_t unmapMemory(KernelObject, uint32_t, TaskName, uint64_t) override { return kIOReturnNotFound; }
    int32_t addMatchingNotification(const std::string&, const PropertyValue&, uint64_t, KernelObject&) override
    {
        return kIOReturnNotFound;
    }
    int32_t addInterestNotification(KernelObject, const std::string&, uint64_t, KernelObject&) override
    {
        return kIOReturnNotFound;
    }
    int32_t controlMachine(const MachineRequest&, int32_t&) override { return kIOReturnNotFound; }
};

}  // namespace IOKitLib
