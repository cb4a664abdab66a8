// The connection to one box's firmware-update user client, and its calls with their sizes checked.
#pragma once

#include "VlnDeviceFinder.h"

#include <IOKit/IOKitLib.h>

#include <cstdint>

class CKvfDriver {
public:
    // Opens the connection; a failed open leaves it closed, so every later call fails.
    explicit CKvfDriver(const VlnDeviceInfo& device);
    virtual ~CKvfDriver();
    CKvfDriver(const CKvfDriver&) = delete;
    CKvfDriver& operator=(const CKvfDriver&) = delete;

    kern_return_t OpenDriver();
    // One call. Output counts that differ from the expected ones are reported, not turned into a failure.
    kern_return_t SendCommand(uint32_t selector, const uint64_t* scalarInput, uint32_t scalarInputCount,
                              const void* structureInput, size_t structureInputSize, uint64_t* scalarOutput,
                              uint32_t scalarOutputCount, void* structureOutput, size_t structureOutputSize);

private:
    VlnDeviceInfo m_device;
    io_connect_t m_connect = IO_OBJECT_NULL;
};
