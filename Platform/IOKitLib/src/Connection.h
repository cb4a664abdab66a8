// A user-client connection as the program holds it; closed by IOServiceClose or when its last name goes.
#pragma once

#include "HandleObject.h"
#include "KernelReference.h"
#include "RegistryEntry.h"

#include <atomic>
#include <memory>

namespace IOKitLib {

class Connection : public HandleObject {
public:
    Connection(Transport& transport, KernelReference connection, std::shared_ptr<RegistryEntry> service)
        : m_transport(transport), m_connection(std::move(connection)), m_service(std::move(service))
    {
    }
    ~Connection() override { close(); }
    const char* kindName() const override { return "IOUserClient"; }

    KernelObject kernelObject() const { return m_connection.get(); }
    // The service it was opened on.
    KernelObject service() const { return m_service->kernelObject(); }
    bool isOpen() const { return m_open.load(); }
    // The first close ends the connection in the kernel; later ones find it closed (kIOReturnNotOpen).
    int close();

private:
    Transport& m_transport;
    KernelReference m_connection;
    std::shared_ptr<RegistryEntry> m_service;
    std::atomic<bool> m_open{true};
};

}  // namespace IOKitLib
