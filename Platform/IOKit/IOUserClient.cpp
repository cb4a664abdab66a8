// User clients: dispatch checks, privileges, and the defaults of close, death and client memory.
#include <IOKit/IOUserClient.h>

#include <Kernel/Task.h>

#include <cstring>

// Base behaviour for a connection between a user task and a driver. Initialisation takes a
// reference on the owning task, and free() gives it back together with the memory maps. A call
// passes through externalMethod(), which compares the argument counts and sizes with a dispatch
// entry before calling its function. Closing and client memory are refused unless a subclass
// overrides them.
OSDefineMetaClassAndAbstractStructors(IOUserClient, IOService)

bool IOUserClient::initWithTask(task_t owningTask, void*, UInt32, OSDictionary* properties)
{
    if (!owningTask || !IOService::init(properties))
        return false;
    // A repeated init keeps the first task and takes no second reference, which matches the single
    // release in free().
    if (!m_owningTask) {
        owningTask->retain();
        m_owningTask = owningTask;
    }
    return true;
}

bool IOUserClient::initWithTask(task_t owningTask, void* securityToken, UInt32 type)
{
    return initWithTask(owningTask, securityToken, type, nullptr);
}

void IOUserClient::free()
{
    for (IOMemoryMap* map : m_maps)
        map->release();
    m_maps.clear();
    if (m_owningTask)
        m_owningTask->release();
    m_owningTask = nullptr;
    IOService::free();
}

IOReturn IOUserClient::clientHasPrivilege(void* securityToken, const char* privilegeName)
{
    task_t task = task::lookup(securityToken);
    // Unknown tokens, dead tasks and a null name are refused before the name is compared.
    if (!task || !task->isAlive() || !privilegeName)
        return kIOReturnNotPrivileged;
    if (std::strcmp(privilegeName, kIOClientPrivilegeAdministrator) == 0)
        return task->uid() == 0 ? kIOReturnSuccess : kIOReturnNotPrivileged;
    // Any live task has this privilege; the administrator one needs uid 0, and names not listed
    // here are refused.
    if (std::strcmp(privilegeName, kIOClientPrivilegeLocalUser) == 0)
        return kIOReturnSuccess;
    return kIOReturnNotPrivileged;
}

IOReturn IOUserClient::externalMethod(uint32_t, IOExternalMethodArguments* arguments,
                                      IOExternalMethodDispatch* dispatch, OSObject* target, void* reference)
{
    if (!dispatch || !dispatch->function)
        return kIOReturnUnsupported;
    if (!arguments)
        return kIOReturnBadArgument;
    // An entry holding kIOUCVariableStructureSize accepts any size; otherwise the match must be
    // exact. A checkScalarInputCount of 2 with 3 scalars passed gives kIOReturnBadArgument.
    auto differs = [](UInt32 check, uint64_t actual) { return check != kIOUCVariableStructureSize && check != actual; };
    // When a descriptor is present its length counts, and the inline size is ignored.
    uint64_t inputSize = arguments->structureInputDescriptor ? arguments->structureInputDescriptor->getLength()
                                                             : arguments->structureInputSize;
    uint64_t outputSize = arguments->structureOutputDescriptor ? arguments->structureOutputDescriptorSize
                                                               : arguments->structureOutputSize;
    if (differs(dispatch->checkScalarInputCount, arguments->scalarInputCount) ||
        differs(dispatch->checkStructureInputSize, inputSize) ||
        differs(dispatch->checkScalarOutputCount, arguments->scalarOutputCount) ||
        differs(dispatch->checkStructureOutputSize, outputSize))
        return kIOReturnBadArgument;
    return dispatch->function(target ? target : this, reference, arguments);
}

IOReturn IOUserClient::clientClose()
{
    return kIOReturnUnsupported;
}

IOReturn IOUserClient::clientDied()
{
    // Goes through the subclass's clientClose(), so one override handles both an orderly close and
    // the task's death.
    return clientClose();
}

IOReturn IOUserClient::clientMemoryForType(UInt32, IOOptionBits*, IOMemoryDescriptor**)
{
    return kIOReturnUnsupported;
}
