// A connection to a driver's user client, opened on a service that stays the device finder's, and closed when it
// goes: the part the package's QuickTime components share of their device helpers.
#pragma once

#include <IOKit/IOKitLib.h>

class VlnUserClientConnection {
public:
    VlnUserClientConnection() = default;
    ~VlnUserClientConnection();
    VlnUserClientConnection(const VlnUserClientConnection&) = delete;
    VlnUserClientConnection& operator=(const VlnUserClientConnection&) = delete;

    // Closes any open connection and opens one on `service`; the IOKit result.
    kern_return_t open(io_service_t service);
    void close();
    bool isOpen() const { return m_service != IO_OBJECT_NULL; }
    io_connect_t get() const { return m_connection; }

private:
    io_service_t m_service = IO_OBJECT_NULL;
    io_connect_t m_connection = IO_OBJECT_NULL;
};
