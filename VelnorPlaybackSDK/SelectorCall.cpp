// One external-method call on a video output connection, with the outputs checked against what was expected.
#include "SelectorCall.h"

// Wraps IOConnectCallMethod so that a caller names the outputs it expects and gets an error when
// the driver gives back a different amount.
kern_return_t callSelector(io_connect_t connection, uint32_t selector, std::initializer_list<uint64_t> scalars,
                           uint64_t* outputs, uint32_t outputCount, const void* input, size_t inputSize,
                           void* output, size_t outputSize)
{
    // Holds the room on the way in and the amount written on the way out; for an output not asked
    // for it stays 0 and passes the check below.
    uint32_t gotScalars = outputCount;
    size_t gotBytes = outputSize;
    kern_return_t result =
        IOConnectCallMethod(connection, selector, scalars.begin(), uint32_t(scalars.size()), input, inputSize,
                            outputCount ? outputs : nullptr, outputCount ? &gotScalars : nullptr,
                            outputSize ? output : nullptr, outputSize ? &gotBytes : nullptr);
    if (result == kIOReturnSuccess && (gotScalars != outputCount || gotBytes != outputSize))
        return kIOReturnUnderrun;
    return result;
}
