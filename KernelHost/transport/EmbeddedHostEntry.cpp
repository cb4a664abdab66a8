// What libIOKit.so finds in this library at run time.
#include "EmbeddedTransport.h"

#include <IOKitLib/EmbeddedHost.h>

extern "C" IOKitLib::Transport* HL40CreateEmbeddedTransport()
{
    return new KernelHostTransport::EmbeddedTransport();
}
