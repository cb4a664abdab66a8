// User-client connections.
#include "Connection.h"

#include <IOKit/IOReturn.h>

namespace IOKitLib {

int Connection::close()
{
    // The atomic exchange lets just one caller through, even if IOServiceClose and the destructor
    // meet.
    if (!m_open.exchange(false))
        return kIOReturnNotOpen;
    return m_transport.closeConnection(m_connection.get());
}

}  // namespace IOKitLib
