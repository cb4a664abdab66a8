// The kernel host's answer to each call a program sends: one handler a message type, each reading its arguments
// whole before it runs the call in the kernel.
#pragma once

#include "IOKitNames.h"

#include <cstdint>
#include <IOKitWire/Wire.h>
#include <IOKitWire/WireDecoder.h>
#include <optional>
#include <vector>

namespace KernelHostTransport {

class EmbeddedTransport;

// What a call runs against: the program's side of the kernel, and what the program may do there.
struct CallContext {
    EmbeddedTransport& kernel;
    // The program runs as the kernel host's own user: it may change the machine.
    bool ownsMachine;
};

// The reply's payload (the result, then the outputs), or nothing when the call is malformed.
using CallReply = std::optional<std::vector<uint8_t>>;

// Runs one call of a program; nothing when its type is no call or its arguments do not decode to their end.
CallReply serveCall(Wire::Type type, Wire::Decoder& in, const CallContext& context);

}  // namespace KernelHostTransport
