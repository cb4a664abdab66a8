// A connection to a driver's user client.
#include "VlnUserClientConnection.h"

#include <mach/mach.h>

// Holds at most one connection: open drops the old one first, and destruction closes whatever is
// left.
VlnUserClientConnection::~VlnUserClientConnection()
{
    close();
}

kern_return_t VlnUserClientConnection::open(io_service_t service)
{
    close();
    io_connect_t connection = IO_OBJECT_NULL;
    const kern_return_t result = IOServiceOpen(service, mach_task_self(), 0, &connection);
    // Set only on success, so a failed open leaves the object closed.
    if (result == KERN_SUCCESS) {
        m_service = service;
        m_connection = connection;
    }
    return result;
}

void VlnUserClientConnection::close()
{
    if (!isOpen())
        return;
    IOServiceClose(m_connection);
    // Forgotten, not released, since the finder owns it.
    m_service = IO_OBJECT_NULL;
    m_connection = IO_OBJECT_NULL;
}
