// User client of the firmware-update service: selectors 0-7 through its command gate, selector 8 directly, and
// erase, write and read signalled to its own work loop so that a call returns at once.
#include <DriverHelpers/FirmwareUpdateUserClient.h>

#include <DriverHelpers/CommandGate.h>

#include <Kernel/SelectorTable.h>

#include <limits.h>
#include <string.h>

#include <IOKit/IOLib.h>

#include <DriverHelpers/UserClientSupport.h>

using namespace com_velnor_kdt_DriverHelpers;

OSDefineMetaClassAndStructors(com_velnor_kdt_FirmwareUpdateUserClient, IOUserClient)

namespace {

constexpr uint64_t kLastImage = 3;
constexpr uint64_t kLastOption = 6;
// An image carries its version and track texts in its first 9 bytes.
constexpr uint64_t kMinimumImageLength = 9;

}  // namespace

using Client = com_velnor_kdt_FirmwareUpdateUserClient;

const std::array<Client::MethodDispatch, Client::kNumberOfMethods> Client::g_externalMethodDispatchArray =
    Kernel::selectorTable<Client::MethodDispatch>({
        {kGetSerialNumber,
         {{&dispatchFirmwareUpdate, 0, 0, 0, sizeof(FirmwareUpdateSerialNumberStruct)}, &Client::getSerialNumber}},
        {kGetNumberOfFirmware, {{&dispatchFirmwareUpdate, 0, 0, 1, 0}, &Client::getNumberOfFirmware}},
        {kGetFirmwareInfo,
         {{&dispatchFirmwareUpdate, 1, 0, 1, sizeof(FirmwareUpdateFirmwareInformationStruct)},
          &Client::getFirmwareInfo}},
        {kConfigureUpdate,
         {{&dispatchFirmwareUpdate, 2, sizeof(FirmwareUpdateBufferStruct), 0, 0}, &Client::configureUpdate}},
        {kQueueErase, {{&dispatchFirmwareUpdate, 1, 0, 0, 0}, &Client::queueErase}},
        {kQueueWrite, {{&dispatchFirmwareUpdate, 4, sizeof(FirmwareUpdateBufferStruct), 0, 0}, &Client::queueWrite}},
        {kQueueRead, {{&dispatchFirmwareUpdate, 1, sizeof(FirmwareUpdateBufferStruct), 0, 0}, &Client::queueRead}},
        {kCompleteUpdate, {{&dispatchFirmwareUpdate, 1, 0, 0, 0}, &Client::completeUpdate}},
        {kGetState, {{&getStateDispatch, 0, 0, 3, 0}, nullptr}},
    });

bool com_velnor_kdt_FirmwareUpdateUserClient::initWithTask(task_t owningTask, void* securityID, UInt32 type,
                                                           OSDictionary* properties)
{
    m_task = owningTask;
    m_provider = nullptr;
    m_interface = nullptr;
    m_workLoop = nullptr;
    m_commandGate = nullptr;
    for (Step* step : {&m_read, &m_write, &m_erase}) {
        step->source = nullptr;
        step->pending.store(false);
    }
    return IOUserClient::initWithTask(owningTask, securityID, type, properties);
}

bool com_velnor_kdt_FirmwareUpdateUserClient::start(IOService* provider)
{
    if (!IOUserClient::start(provider)) {
        IOLog("com_velnor_kdt_FirmwareUpdateUserClient::start cannot start provider\n");
        return false;
    }
    m_provider = OSDynamicCast(com_velnor_kdt_FirmwareUpdateDevice, provider);
    if (!m_provider) {
        IOLog("com_velnor_kdt_FirmwareUpdateUserClient::start: Unexpected provider.\n");
        return false;
    }
    m_interface = m_provider->getController();
    if (!m_interface) {
        IOLog("com_velnor_kdt_FirmwareUpdateUserClient::start: No firmware update controller.\n");
        m_provider = nullptr;
        return false;
    }

    m_workLoop = IOWorkLoop::workLoop();
    if (!m_workLoop) {
        IOLog("com_velnor_kdt_FirmwareUpdateUserClient::start: Could not get a new work loop.\n");
        _cleanUp();
        return false;
    }
    m_interface->cancelProcessing(false);

    m_commandGate = com_velnor_kdt_DriverHelpers::addCommandGate(this, m_workLoop);
    if (!m_commandGate) {
        _cleanUp();
        return false;
    }
    m_commandGate->enable();

    if (!addStep(m_read, &processRead, "READ") || !addStep(m_write, &processWrite, "WRITE") ||
        !addStep(m_erase, &processErase, "ERASE")) {
        _cleanUp();
        return false;
    }
    return true;
}

bool com_velnor_kdt_FirmwareUpdateUserClient::addStep(Step& step, IOInterruptEventSource::Action action,
                                                      const char* name)
{
    step.source = IOInterruptEventSource::interruptEventSource(this, action);
    if (!step.source) {
        IOLog("%s: Failed to create %s interrupt event source!\n", getName(), name);
        return false;
    }
    if (m_workLoop->addEventSource(step.source) != kIOReturnSuccess) {
        IOLog("com_velnor_kdt_FirmwareUpdateUserClient::start: Could not add %s interrup source.\n", name);
        step.source->release();
        step.source = nullptr;
        return false;
    }
    return true;
}

void com_velnor_kdt_FirmwareUpdateUserClient::stop(IOService* provider)
{
    shutDown();
    _cleanUp();
    IOUserClient::stop(provider);
}

// Cancels a running step, waits for it to end and removes the steps; only then is the controller free for the
// next client. Done once, at the client's close or death (so that a program can open the service again as soon
// as it closed it) or at its stop, whichever comes first. The gate stays until stop, since a call of a client
// that died may still wait on it; once the board is given back, such a call finds no provider.
void com_velnor_kdt_FirmwareUpdateUserClient::shutDown()
{
    com_velnor_kdt_FirmwareUpdateDevice* device = m_provider;
    if (!device) {
        return;
    }
    m_interface->cancelProcessing(true);
    m_workLoop->closeGate();
    m_provider = nullptr;
    m_workLoop->openGate();
    removeSteps();
    device->userClientStopped();
}

void com_velnor_kdt_FirmwareUpdateUserClient::removeSteps()
{
    removeStep(m_read, &FirmwareUpdateInterface::read);
    removeStep(m_write, &FirmwareUpdateInterface::write);
    removeStep(m_erase, &FirmwareUpdateInterface::erase);
}

// What stop, and a start that failed, undo: the steps, the gate and the loop.
void com_velnor_kdt_FirmwareUpdateUserClient::_cleanUp()
{
    removeSteps();
    if (m_commandGate) {
        m_workLoop->removeEventSource(m_commandGate);
        m_commandGate->release();
        m_commandGate = nullptr;
    }
    if (m_workLoop) {
        m_workLoop->release();
        m_workLoop = nullptr;
    }
    m_provider = nullptr;
}

// A step that was signalled but never reached the loop still runs (at once, since the cancel flag is set), so the
// controller ends in its idle state and gives back the descriptor it was handed.
void com_velnor_kdt_FirmwareUpdateUserClient::removeStep(Step& step, void (FirmwareUpdateInterface::*operation)())
{
    if (!step.source) {
        return;
    }
    step.source->disable();
    m_workLoop->removeEventSource(step.source);
    step.source->release();
    step.source = nullptr;
    if (step.pending.load()) {
        finishStep(step, operation);
    }
}

IOReturn com_velnor_kdt_FirmwareUpdateUserClient::clientClose()
{
    shutDown();
    return CloseUserClient(this);
}

IOReturn com_velnor_kdt_FirmwareUpdateUserClient::externalMethod(uint32_t selector,
                                                                 IOExternalMethodArguments* arguments,
                                                                 IOExternalMethodDispatch* dispatch, OSObject* target,
                                                                 void* reference)
{
    if (selector < g_externalMethodDispatchArray.size()) {
        if (!m_commandGate) {
            return kIOReturnNotAttached;
        }
        const MethodDispatch& row = g_externalMethodDispatchArray[selector];
        dispatch = const_cast<IOExternalMethodDispatch*>(&row.dispatch);
        target = this;
        reference = const_cast<MethodDispatch*>(&row);
    }
    return IOUserClient::externalMethod(selector, arguments, dispatch, target, reference);
}

IOReturn com_velnor_kdt_FirmwareUpdateUserClient::dispatchFirmwareUpdate(OSObject* target, void* reference,
                                                                         IOExternalMethodArguments* arguments)
{
    auto* client = static_cast<com_velnor_kdt_FirmwareUpdateUserClient*>(target);
    const Handler handler = static_cast<const MethodDispatch*>(reference)->handler;
    return client->m_commandGate->runInGate([&] {
        return client->m_provider ? (client->*handler)(arguments) : kIOReturnNotAttached;
    });
}

// Not gated, so that a client can poll while a gated selector waits for a long step.
IOReturn com_velnor_kdt_FirmwareUpdateUserClient::getStateDispatch(OSObject* target, void* reference,
                                                                   IOExternalMethodArguments* arguments)
{
    auto* client = static_cast<com_velnor_kdt_FirmwareUpdateUserClient*>(target);
    FirmwareIDEnum id = kFirmwareID0;
    FirmwareUpdateProgressStateEnum state = kFirmwareUpdateStateIdle;
    uint64_t percent = 0;
    client->m_interface->getState(&id, &state, &percent);
    arguments->scalarOutput[0] = id;
    arguments->scalarOutput[1] = state;
    arguments->scalarOutput[2] = percent;
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_FirmwareUpdateUserClient::getSerialNumber(IOExternalMethodArguments* arguments)
{
    memset(arguments->structureOutput, 0, sizeof(FirmwareUpdateSerialNumberStruct));
    m_interface->getSerialNumber(static_cast<char*>(arguments->structureOutput));
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_FirmwareUpdateUserClient::getNumberOfFirmware(IOExternalMethodArguments* arguments)
{
    arguments->scalarOutput[0] = m_interface->getNumberOfFirmware();
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_FirmwareUpdateUserClient::getFirmwareInfo(IOExternalMethodArguments* arguments)
{
    auto* info = static_cast<FirmwareUpdateFirmwareInformationStruct*>(arguments->structureOutput);
    memset(info, 0, sizeof(*info));
    // The board has one image: whatever index is asked for, its record is the answer.
    uint64_t flashSize = 0;
    m_interface->getFirmwareInfo(static_cast<uint32_t>(arguments->scalarInput[0]), info, &flashSize);
    arguments->scalarOutput[0] = flashSize;
    return kIOReturnSuccess;
}

// A descriptor of the client's range {address, length} from the structure input. A range that is too short,
// too long for the controller's int length, or that cannot be described never reaches the controller.
IOReturn com_velnor_kdt_FirmwareUpdateUserClient::describeClientRange(const IOExternalMethodArguments* arguments,
                                                                      IODirection direction, uint64_t minimumLength,
                                                                      IOMemoryDescriptor** descriptor, int* length)
{
    const auto* range = static_cast<const FirmwareUpdateBufferStruct*>(arguments->structureInput);
    if (range->length < minimumLength || range->length > INT_MAX) {
        return kIOReturnBadArgument;
    }
    *descriptor = IOMemoryDescriptor::withAddressRange(range->address, range->length, direction, m_task);
    if (!*descriptor) {
        return kIOReturnBadArgument;
    }
    *length = static_cast<int>(range->length);
    return kIOReturnSuccess;
}

// describeClientRange, then the range prepared now and kept with the step until it has run; a range the caller
// cannot hand over (unmapped, unreadable, or not writable for a read) is refused.
IOReturn com_velnor_kdt_FirmwareUpdateUserClient::prepareClientRange(Step& step,
                                                                     const IOExternalMethodArguments* arguments,
                                                                     IODirection direction, uint64_t minimumLength,
                                                                     IOMemoryDescriptor** descriptor, int* length)
{
    IOReturn result = describeClientRange(arguments, direction, minimumLength, descriptor, length);
    if (result != kIOReturnSuccess) {
        return result;
    }
    result = (*descriptor)->prepare();
    if (result != kIOReturnSuccess) {
        OSSafeReleaseNULL(*descriptor);
        return kIOReturnBadArgument;
    }
    (*descriptor)->retain();
    step.prepared.push_back(*descriptor);
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_FirmwareUpdateUserClient::configureUpdate(IOExternalMethodArguments* arguments)
{
    const uint64_t option = arguments->scalarInput[0];
    const uint64_t image = arguments->scalarInput[1];
    if (option > kLastOption || image > kLastImage) {
        return kIOReturnBadArgument;
    }
    IOMemoryDescriptor* descriptor = nullptr;
    int length = 0;
    if (static_cast<const FirmwareUpdateBufferStruct*>(arguments->structureInput)->address != 0) {
        const IOReturn result = describeClientRange(arguments, kIODirectionOut, 1, &descriptor, &length);
        if (result != kIOReturnSuccess) {
            return result;
        }
    }
    m_interface->configureUpdate(static_cast<ConfigureUpdateOptionsEnum>(option), static_cast<FirmwareIDEnum>(image),
                                 descriptor, length);
    return kIOReturnSuccess;
}

void com_velnor_kdt_FirmwareUpdateUserClient::signal(Step& step)
{
    step.pending.store(true);
    step.source->interruptOccurred(nullptr, nullptr, 0);
}

IOReturn com_velnor_kdt_FirmwareUpdateUserClient::queueErase(IOExternalMethodArguments* arguments)
{
    const uint64_t image = arguments->scalarInput[0];
    if (image < kFirmwareIDMain || image > kLastImage) {
        return kIOReturnBadArgument;
    }
    m_interface->prepareErase(static_cast<FirmwareIDEnum>(image));
    signal(m_erase);
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_FirmwareUpdateUserClient::queueWrite(IOExternalMethodArguments* arguments)
{
    const uint64_t image = arguments->scalarInput[0];
    if (image > kLastImage) {
        return kIOReturnBadArgument;
    }
    IOMemoryDescriptor* source = nullptr;
    int length = 0;
    const IOReturn result =
        prepareClientRange(m_write, arguments, kIODirectionOut, kMinimumImageLength, &source, &length);
    if (result != kIOReturnSuccess) {
        return result;
    }
    m_interface->prepareWrite(static_cast<FirmwareIDEnum>(image), source, length, arguments->scalarInput[1],
                              arguments->scalarInput[2], arguments->scalarInput[3]);
    signal(m_write);
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_FirmwareUpdateUserClient::queueRead(IOExternalMethodArguments* arguments)
{
    const uint64_t image = arguments->scalarInput[0];
    if (image > kLastImage) {
        return kIOReturnBadArgument;
    }
    IOMemoryDescriptor* destination = nullptr;
    int length = 0;
    const IOReturn result = prepareClientRange(m_read, arguments, kIODirectionIn, 1, &destination, &length);
    if (result != kIOReturnSuccess) {
        return result;
    }
    m_interface->prepareRead(static_cast<FirmwareIDEnum>(image), destination, length);
    signal(m_read);
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_FirmwareUpdateUserClient::completeUpdate(IOExternalMethodArguments* arguments)
{
    const uint64_t image = arguments->scalarInput[0];
    if (image > kLastImage) {
        return kIOReturnBadArgument;
    }
    m_interface->completeUpdate(static_cast<FirmwareIDEnum>(image));
    return kIOReturnSuccess;
}

// The step's operation runs once for every signal so far; after it the controller holds none of the memory
// handed over for them (it used one and refused the others), so the caller's ranges are completed.
void com_velnor_kdt_FirmwareUpdateUserClient::finishStep(Step& step, void (FirmwareUpdateInterface::*operation)())
{
    std::vector<IOMemoryDescriptor*> handedOver;
    handedOver.swap(step.prepared);
    step.pending.store(false);
    if (m_interface) {
        (m_interface->*operation)();
    }
    for (IOMemoryDescriptor* descriptor : handedOver) {
        descriptor->complete();
        descriptor->release();
    }
}

void com_velnor_kdt_FirmwareUpdateUserClient::processRead(OSObject* owner, IOInterruptEventSource*, int)
{
    auto* client = static_cast<com_velnor_kdt_FirmwareUpdateUserClient*>(owner);
    client->finishStep(client->m_read, &FirmwareUpdateInterface::read);
}

void com_velnor_kdt_FirmwareUpdateUserClient::processWrite(OSObject* owner, IOInterruptEventSource*, int)
{
    auto* client = static_cast<com_velnor_kdt_FirmwareUpdateUserClient*>(owner);
    client->finishStep(client->m_write, &FirmwareUpdateInterface::write);
}

void com_velnor_kdt_FirmwareUpdateUserClient::processErase(OSObject* owner, IOInterruptEventSource*, int)
{
    auto* client = static_cast<com_velnor_kdt_FirmwareUpdateUserClient*>(owner);
    client->finishStep(client->m_erase, &FirmwareUpdateInterface::erase);
}
