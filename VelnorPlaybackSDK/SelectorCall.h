// One external-method call on a video output connection, with the outputs checked against what was expected.
#pragma once

#include <IOKit/IOKitLib.h>

#include <initializer_list>

// The call's result; a successful call that gave back another number of scalars or structure bytes than asked
// for answers kIOReturnUnderrun, so that no caller reads an output the driver did not write.
kern_return_t callSelector(io_connect_t connection, uint32_t selector, std::initializer_list<uint64_t> scalars,
                           uint64_t* outputs = nullptr, uint32_t outputCount = 0, const void* input = nullptr,
                           size_t inputSize = 0, void* output = nullptr, size_t outputSize = 0);
