// One scalar-input call of the user-settings user client each, reported on standard error when refused.
#pragma once

#include <IOKit/IOKitLib.h>

#include <cstdint>

bool Send1Scalar(io_connect_t connect, uint32_t selector, uint64_t value);
bool Send2Scalar(io_connect_t connect, uint32_t selector, uint64_t value1, uint64_t value2);
bool Send3Scalar(io_connect_t connect, uint32_t selector, uint64_t value1, uint64_t value2, uint64_t value3);
bool Send4Scalar(io_connect_t connect, uint32_t selector, uint64_t value1, uint64_t value2, uint64_t value3,
                 uint64_t value4);
bool Send8Scalar(io_connect_t connect, uint32_t selector, const uint64_t (&values)[8]);

// A stored 32-bit value as the driver takes it: signed values are sign-extended.
inline uint64_t Scalar(int64_t value)
{
    return uint64_t(value);
}
