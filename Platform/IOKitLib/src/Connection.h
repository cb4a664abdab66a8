// A user-client connection as the program holds it; closed by IOServiceClose or when its last name goes.
#pragma once

#include "HandleObject.h"
#include "KernelReference.h"

#include <atomic>

namespace IOKitLib {

class Connection : public HandleObject {
public:
    Connection(Transport& transport, KernelReference connection)
        : m_transport(transport), m_connection(std::move(connection))
    {
    }
    ~Connection() override { close(); }
    const char* kindName() const override { return "IOUserClient"; }

    KernelObject kernelObject() const { return m_connection.get(); }
    bool isOpen() const { return m_open.load(); }
    // The first close ends the connection in the kernel; later ones find it closed (kIOReturnNotOpen).
    int close();

private:
    Transport& m_transport;
    KernelReference m_connection;
    std::atomic<bool> m_open{true};
};

}  // namespace IOKitLib
