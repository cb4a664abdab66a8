// A registry entry (a service) as the program holds it: one kernel reference under one name.
#pragma once

#include "HandleObject.h"
#include "KernelReference.h"

namespace IOKitLib {

class RegistryEntry : public HandleObject {
public:
    explicit RegistryEntry(KernelReference entry) : m_entry(std::move(entry)) {}
    const char* kindName() const override { return "IORegistryEntry"; }
    KernelObject kernelObject() const { return m_entry.get(); }

private:
    KernelReference m_entry;
};

}  // namespace IOKitLib
