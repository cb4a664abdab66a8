// The scalar senders share one call and one error line, which names how many values were refused.
#include "ScalarSenders.h"

#include <cstdio>

namespace {

// Each public sender ends here. The call asks for no output, and a refusal is returned as false
// after the message, so callers may ignore it and go on. With four values and selector 7 the line
// reads "sending 4 data to the kernel layer 7 method".
bool sendScalars(io_connect_t connect, uint32_t selector, const uint64_t* values, uint32_t count)
{
    if (IOConnectCallScalarMethod(connect, selector, values, count, nullptr, nullptr) == kIOReturnSuccess)
        return true;
    if (count == 1)
        std::fprintf(stderr, "com.velnor.kdt.Agent: Error while sending data to the kernel layer %u method!\n", selector);
    else
        std::fprintf(stderr, "com.velnor.kdt.Agent: Error while sending %u data to the kernel layer %u method!\n", count,
                     selector);
    return false;
}

}  // namespace

bool Send1Scalar(io_connect_t connect, uint32_t selector, uint64_t value)
{
    // The parameter itself serves as an array of one; it outlives the call.
    return sendScalars(connect, selector, &value, 1);
}

bool Send2Scalar(io_connect_t connect, uint32_t selector, uint64_t value1, uint64_t value2)
{
    const uint64_t values[] = {value1, value2};
    return sendScalars(connect, selector, values, 2);
}

bool Send3Scalar(io_connect_t connect, uint32_t selector, uint64_t value1, uint64_t value2, uint64_t value3)
{
    const uint64_t values[] = {value1, value2, value3};
    return sendScalars(connect, selector, values, 3);
}

bool Send4Scalar(io_connect_t connect, uint32_t selector, uint64_t value1, uint64_t value2, uint64_t value3,
                 uint64_t value4)
{
    // The array order is the order in which the driver receives the arguments.
    const uint64_t values[] = {value1, value2, value3, value4};
    return sendScalars(connect, selector, values, 4);
}

bool Send8Scalar(io_connect_t connect, uint32_t selector, const uint64_t (&values)[8])
{
    // The array reference in the signature fixes the length at compile time, so the count cannot
    // disagree with it.
    return sendScalars(connect, selector, values, 8);
}
