/*
 * Holds one IOKit connection from construction to destruction and sends every command through it.
 * The constructor cannot report a failed open, so users learn of it from the result of their first
 * SendCommand.
 */
#include "CKvfDriver.h"

#include <CoreFoundation/CoreFoundation.h>
#include <mach/mach.h>

CKvfDriver::CKvfDriver(const VlnDeviceInfo& device)
    : m_device(device)
{
    OpenDriver();
}

CKvfDriver::~CKvfDriver()
{
    if (m_connect != IO_OBJECT_NULL)
        IOServiceClose(m_connect);
}

kern_return_t CKvfDriver::OpenDriver()
{
    kern_return_t result = IOServiceOpen(m_device.service, mach_task_self(), 0, &m_connect);
    if (result != KERN_SUCCESS) {
        // The null handle keeps the destructor from closing a connection that was never opened.
        m_connect = IO_OBJECT_NULL;
        CFShow(CFSTR("com.velnor.kdt.FirmwareUpdate: CKvfDriver::OpenDriver: Failed to open service!"));
    }
    return result;
}

kern_return_t CKvfDriver::SendCommand(uint32_t selector, const uint64_t* scalarInput, uint32_t scalarInputCount,
                                      const void* structureInput, size_t structureInputSize, uint64_t* scalarOutput,
                                      uint32_t scalarOutputCount, void* structureOutput, size_t structureOutputSize)
{
    // IOConnectCallMethod takes these counts as capacities and overwrites them with what came
    // back, so copies are passed and the expected values stay available for comparison. Without an
    // output buffer the copy is not passed and still matches.
    uint32_t scalarsBack = scalarOutputCount;
    size_t structureBack = structureOutputSize;
    kern_return_t result =
        IOConnectCallMethod(m_connect, selector, scalarInput, scalarInputCount, structureInput, structureInputSize,
                            scalarOutput, scalarOutput ? &scalarsBack : nullptr, structureOutput,
                            structureOutput ? &structureBack : nullptr);
    if (result != KERN_SUCCESS || scalarsBack != scalarOutputCount || structureBack != structureOutputSize)
        CFShow(CFSTR("com.velnor.kdt.FirmwareUpdate:CKvfDriver::SendCommand: Error while sending data to the kernel layer!"));
    return result;
}
