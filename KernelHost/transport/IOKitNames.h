// The user-space IOKit's names that the kernel host's end of the transport implements and speaks: the transport
// interface and its values, and the wire of the remote transport.
#pragma once

#include <IOKitLib/PropertyValue.h>
#include <IOKitLib/TaskControl.h>
#include <IOKitLib/Transport.h>

namespace IOKitLib::Wire {
}

namespace KernelHostTransport {

using IOKitLib::EntryIdentity;
using IOKitLib::Event;
using IOKitLib::KernelObject;
using IOKitLib::MachineRequest;
using IOKitLib::MethodCall;
using IOKitLib::MethodReply;
using IOKitLib::PropertyValue;
using IOKitLib::TaskControl;
using IOKitLib::TaskName;
using IOKitLib::Transport;
namespace Wire = IOKitLib::Wire;

}  // namespace KernelHostTransport
