// User client of the register-access service: component list and batches of 12-byte register records.
#include <DriverHelpers/RegisterAccessUserClient.h>

#include <Kernel/SelectorTable.h>

#include <string.h>

#include <DriverHelpers/UserClientSupport.h>
#include <IOKit/IOMemoryDescriptor.h>

using com_velnor_kdt_DriverHelpers::HardwareComponentInfo;
using com_velnor_kdt_DriverHelpers::RegisterAccessParameters;

// Gives an administrator task access to the registers of a com_velnor_kdt_RegisterAccessDevice. A
// call enters at externalMethod, which picks a table entry by selector and passes m_provider as
// the target of the static dispatch functions. Reads and writes share runBatch, which checks the
// whole batch first and then moves it in chunks through a stack buffer between the caller's memory
// and the device. m_provider is set by start and cleared by stop, and selectors of the table are
// refused while it is null.
OSDefineMetaClassAndStructors(com_velnor_kdt_RegisterAccessUserClient, IOUserClient)

namespace {

// Records move through a small buffer so that a structure that came as a memory descriptor (too large to travel
// inline) is handled like an inline one.
constexpr uint64_t kRecordsPerChunk = 64;

// The size is returned in 64 bits whichever way the structure came, so checkBatch can compare it
// with a product that may not fit in 32 bits.
uint64_t inputSize(const IOExternalMethodArguments* arguments)
{
    return arguments->structureInputDescriptor ? arguments->structureInputDescriptor->getLength()
                                               : arguments->structureInputSize;
}

// For a descriptor the size comes from the separate structureOutputDescriptorSize field, not from
// the descriptor's own length as on the input side.
uint64_t outputSize(const IOExternalMethodArguments* arguments)
{
    return arguments->structureOutputDescriptor ? arguments->structureOutputDescriptorSize
                                                : arguments->structureOutputSize;
}

// False when the caller's memory could not be read (or written) in full.
bool copyFromInput(const IOExternalMethodArguments* arguments, uint64_t offset, void* bytes, uint64_t length)
{
    // A short transfer counts as failure, because the rest of the buffer would still hold bytes of
    // an earlier chunk or uninitialised stack.
    if (arguments->structureInputDescriptor) {
        return arguments->structureInputDescriptor->readBytes(offset, bytes, length) == length;
    }
    memcpy(bytes, static_cast<const uint8_t*>(arguments->structureInput) + offset, length);
    return true;
}

bool copyToOutput(IOExternalMethodArguments* arguments, uint64_t offset, const void* bytes, uint64_t length)
{
    if (arguments->structureOutputDescriptor) {
        return arguments->structureOutputDescriptor->writeBytes(offset, bytes, length) == length;
    }
    memcpy(static_cast<uint8_t*>(arguments->structureOutput) + offset, bytes, length);
    return true;
}

com_velnor_kdt_RegisterAccessDevice* deviceOf(OSObject* target)
{
    return static_cast<com_velnor_kdt_RegisterAccessDevice*>(target);
}

// Takes the index in 64 bits and compares it before any narrowing; 0x100000000 is refused here,
// whereas a cast to uint32_t would turn it into component 0.
bool isComponent(com_velnor_kdt_RegisterAccessDevice* device, uint64_t index)
{
    uint32_t count = 0;
    device->getNumberOfComponent(&count);
    return index < count;
}

// The component index and the record count of a batch, checked against the structure sizes in 64 bits: the
// count's records must fill the input (and, for a read, the output) exactly.
bool checkBatch(com_velnor_kdt_RegisterAccessDevice* device, const IOExternalMethodArguments* arguments,
                bool withOutput, uint32_t* index, uint64_t* count)
{
    uint64_t bytes = 0;
    // Three records need exactly 36 bytes; 35 or 48 are refused. The overflow test comes before
    // the comparison, since a wrapped product could match a small structure. A count of 0 with
    // empty structures passes, and runBatch then succeeds without calling the device. A write
    // skips the output comparison because it returns no records.
    if (!isComponent(device, arguments->scalarInput[0]) ||
        __builtin_mul_overflow(arguments->scalarInput[1], sizeof(RegisterAccessParameters), &bytes) ||
        bytes != inputSize(arguments) || (withOutput && bytes != outputSize(arguments))) {
        return false;
    }
    *index = static_cast<uint32_t>(arguments->scalarInput[0]);
    *count = arguments->scalarInput[1];
    return true;
}

// The batch is not atomic: if copying fails in a later chunk, the chunks before it have already
// reached the device, and the caller gets kIOReturnBadArgument without a count of the records
// done.
IOReturn runBatch(OSObject* target, IOExternalMethodArguments* arguments, bool isRead)
{
    com_velnor_kdt_RegisterAccessDevice* device = deviceOf(target);
    uint32_t index = 0;
    uint64_t count = 0;
    if (!checkBatch(device, arguments, isRead, &index, &count)) {
        return kIOReturnBadArgument;
    }
    RegisterAccessParameters records[kRecordsPerChunk];
    for (uint64_t done = 0; done < count;) {
        // The last chunk takes what is left: 100 records run as 64 at byte offset 0 and then 36 at
        // byte offset 768. Because n is at most 64, the narrowing to 32 bits loses nothing.
        const uint32_t n = static_cast<uint32_t>(count - done < kRecordsPerChunk ? count - done : kRecordsPerChunk);
        const uint64_t offset = done * sizeof(RegisterAccessParameters);
        const uint64_t length = n * sizeof(RegisterAccessParameters);
        // Records that could not be read from the caller never reach the board.
        if (!copyFromInput(arguments, offset, records, length)) {
            return kIOReturnBadArgument;
        }
        if (isRead) {
            device->read(index, records, n);
            // Whole records go back, not just values, so the output has the same layout and order
            // as the input.
            if (!copyToOutput(arguments, offset, records, length)) {
                return kIOReturnBadArgument;
            }
        } else {
            device->write(index, records, n);
        }
        done += n;
    }
    return kIOReturnSuccess;
}

}  // namespace

using Client = com_velnor_kdt_RegisterAccessUserClient;

// Each entry gives the function, then the scalar input count, structure input size, scalar output
// count and structure output size. IOUserClient checks the fixed numbers before the call.
// kIOUCVariableStructureSize turns that check off for batches, which is why checkBatch has to
// compare the sizes itself.
const std::array<IOExternalMethodDispatch, Client::kNumberOfMethods> Client::g_externalMethodDispatchArray =
    Kernel::selectorTable<IOExternalMethodDispatch>({
        {kGetNumberOfComponent, {&Client::getNumberOfComponentDispatch, 0, 0, 1, 0}},
        {kGetComponentInfo, {&Client::getComponentInfoDispatch, 1, 0, 0, sizeof(HardwareComponentInfo)}},
        {kRead, {&Client::readDispatch, 2, kIOUCVariableStructureSize, 0, kIOUCVariableStructureSize}},
        {kWrite, {&Client::writeDispatch, 2, kIOUCVariableStructureSize, 0, 0}},
    });

bool com_velnor_kdt_RegisterAccessUserClient::initWithTask(task_t owningTask, void* securityID, UInt32 type,
                                                           OSDictionary* properties)
{
    // The privilege test precedes the base initialisation, so a task without administrator rights
    // never gets a client; OpenUserClient releases the object and returns kIOReturnBadArgument.
    if (clientHasPrivilege(owningTask, kIOClientPrivilegeAdministrator) != kIOReturnSuccess) {
        return false;
    }
    m_task = owningTask;
    return IOUserClient::initWithTask(owningTask, securityID, type, properties);
}

bool com_velnor_kdt_RegisterAccessUserClient::start(IOService* provider)
{
    if (!IOUserClient::start(provider)) {
        return false;
    }
    // A null result makes start fail, and OpenUserClient then detaches and releases the client.
    // The dispatch functions cast their target without a check and rely on this step.
    m_provider = com_velnor_kdt_DriverHelpers::ExpectedProvider<com_velnor_kdt_RegisterAccessDevice>(this, provider);
    return m_provider != nullptr;
}

void com_velnor_kdt_RegisterAccessUserClient::stop(IOService* provider)
{
    // Clearing the pointer first makes later calls to the table's selectors return
    // kIOReturnNotAttached instead of reaching a device that is going away.
    m_provider = nullptr;
    IOUserClient::stop(provider);
}

IOReturn com_velnor_kdt_RegisterAccessUserClient::clientClose()
{
    return com_velnor_kdt_DriverHelpers::CloseUserClient(this);
}

IOReturn com_velnor_kdt_RegisterAccessUserClient::externalMethod(uint32_t selector,
                                                                 IOExternalMethodArguments* arguments,
                                                                 IOExternalMethodDispatch* dispatch, OSObject* target,
                                                                 void* reference)
{
    return com_velnor_kdt_DriverHelpers::RouteExternalMethod(this, g_externalMethodDispatchArray, m_provider != nullptr,
                                                             m_provider, selector, arguments, dispatch, target,
                                                             reference);
}

IOReturn com_velnor_kdt_RegisterAccessUserClient::getNumberOfComponentDispatch(OSObject* target, void* reference,
                                                                               IOExternalMethodArguments* arguments)
{
    uint32_t count = 0;
    // The caller receives the return value, while isComponent uses the number stored through the
    // pointer, so a device has to report the same count both ways.
    arguments->scalarOutput[0] = deviceOf(target)->getNumberOfComponent(&count);
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_RegisterAccessUserClient::getComponentInfoDispatch(OSObject* target, void* reference,
                                                                           IOExternalMethodArguments* arguments)
{
    com_velnor_kdt_RegisterAccessDevice* device = deviceOf(target);
    auto* info = static_cast<HardwareComponentInfo*>(arguments->structureOutput);
    // Zeroing comes before the index check, so the output holds no stale bytes even when the call
    // is refused or the device fills in nothing.
    memset(info, 0, sizeof(*info));
    if (!isComponent(device, arguments->scalarInput[0])) {
        return kIOReturnBadArgument;
    }
    device->getComponentInfo(static_cast<uint32_t>(arguments->scalarInput[0]), info);
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_RegisterAccessUserClient::readDispatch(OSObject* target, void* reference,
                                                               IOExternalMethodArguments* arguments)
{
    return runBatch(target, arguments, true);
}

IOReturn com_velnor_kdt_RegisterAccessUserClient::writeDispatch(OSObject* target, void* reference,
                                                                IOExternalMethodArguments* arguments)
{
    return runBatch(target, arguments, false);
}
