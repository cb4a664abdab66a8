// User client of the video input driver: 13 selectors, the capture ring mapped read-only, and the video token
// released (capture switched off first) when the client that took it goes.
#include "VideoInputUserClient.h"

#include <Kernel/SelectorTable.h>

#include <string.h>

#include <IOKit/IOLib.h>

#include <DriverHelpers/UserClientSupport.h>

OSDefineMetaClassAndStructors(com_velnor_kdt_VideoInputUserClient, IOUserClient)

using com_velnor_kdt_DriverHelpers::VideoMode;

namespace {

// The target is the `this` that externalMethod hands to the router, which is what makes the
// unchecked cast valid.
com_velnor_kdt_VideoInputUserClient* clientOf(void* target)
{
    return static_cast<com_velnor_kdt_VideoInputUserClient*>(target);
}

}  // namespace

using Client = com_velnor_kdt_VideoInputUserClient;

// After the function, each row gives the number of scalar inputs, the structure input size, the
// number of scalar outputs and the structure output size. IOKit's dispatch compares these with the
// caller's arguments before calling, so the handlers index scalarInput and write through
// structureOutput without checks of their own. A handler that starts to use another argument needs
// its row changed too: setProcAmp reads scalarInput[1] and therefore declares 2.
const std::array<IOExternalMethodDispatch, kVideoInputNumberOfMethods> Client::g_externalMethodDispatchArray =
    Kernel::selectorTable<IOExternalMethodDispatch>({
        {kVideoInputCompressDone, {&Client::compressDone, 0, 0, 0, sizeof(CompressDoneFrameInfo)}},
        {kVideoInputReleaseCompressBuffer, {&Client::releaseCompressBuffer, 1, 0, 0, 0}},
        {kVideoInputSetCompressionOnOff, {&Client::setCompressionOnOff, 1, 0, 0, 0}},
        {kVideoInputGetDigitizerRect, {&Client::getDigitizerRect, 0, 0, 0, sizeof(Rect)}},
        {kVideoInputGetMaxSrcRect, {&Client::getMaxSrcRect, 0, 0, 0, sizeof(Rect)}},
        {kVideoInputGetNumberOfModes, {&Client::getNumberOfModes, 0, 0, 1, 0}},
        {kVideoInputGetModeDescriptor, {&Client::getModeDescriptor, 1, 0, 0, sizeof(VideoMode)}},
        {kVideoInputSetVideoMode, {&Client::setVideoMode, 1, 0, 0, 0}},
        {kVideoInputGetProcAmp, {&Client::getProcAmp, 1, 0, 1, 0}},
        {kVideoInputSetProcAmp, {&Client::setProcAmp, 2, 0, 0, 0}},
        {kVideoInputGetDefaultProcAmp, {&Client::getDefaultProcAmp, 1, 0, 1, 0}},
        {kVideoInputGetPulldownRemovalStartOffset, {&Client::getPulldownRemovalStartOffset, 0, 0, 1, 0}},
        {kVideoInputIsVaricamFlagValid, {&Client::isVaricamFlagValid, 0, 0, 1, 0}},
    });

// The caller's control number indexes these three tables directly, so their order must follow
// VideoInputUserClienProcAmpEnum: 0 brightness, 1 hue, 2 saturation, 3 contrast.
const com_velnor_kdt_VideoInputUserClient::GetProcAmp
    com_velnor_kdt_VideoInputUserClient::g_apfGetProcAmp[kVideoInputDriverProcAmpCount] = {
        &Controller::getBrightness, &Controller::getHue, &Controller::getSaturation, &Controller::getContrast};
// Same order as the getters, so that setting control 2 changes the saturation that reading control
// 2 returns.
const com_velnor_kdt_VideoInputUserClient::SetProcAmp
    com_velnor_kdt_VideoInputUserClient::g_apfSetProcAmp[kVideoInputDriverProcAmpCount] = {
        &Controller::setBrightness, &Controller::setHue, &Controller::setSaturation, &Controller::setContrast};
const com_velnor_kdt_VideoInputUserClient::GetProcAmp
    com_velnor_kdt_VideoInputUserClient::g_apfGetDefaultProcAmp[kVideoInputDriverProcAmpCount] = {
        &Controller::getDefaultBrightness, &Controller::getDefaultHue, &Controller::getDefaultSaturation,
        &Controller::getDefaultContrast};

bool com_velnor_kdt_VideoInputUserClient::initWithTask(task_t owningTask, void* securityID, UInt32 type,
                                                       OSDictionary* properties)
{
    // The task is the identity that later access checks compare. No reference is taken on it here.
    m_task = owningTask;
    return IOUserClient::initWithTask(owningTask, securityID, type, properties);
}

bool com_velnor_kdt_VideoInputUserClient::start(IOService* provider)
{
    if (!IOUserClient::start(provider)) {
        IOLog("%s: Failed to start provider.\n", getName());
        return false;
    }
    // A provider that is not the expected driver leaves m_driver null, and the start then fails on
    // the return below.
    m_driver = com_velnor_kdt_DriverHelpers::ExpectedProvider<com_velnor_kdt_VideoInputDriver>(this, provider);
    m_exclusiveAccessTaken = false;
    return m_driver != nullptr;
}

// The client that owns the capture leaves nothing writing into board memory behind it; any other connection
// (one per capture instance) stops nothing.
void com_velnor_kdt_VideoInputUserClient::stop(IOService* provider)
{
    // Only setVideoMode sets m_exclusiveAccessTaken, so a connection that merely mapped the ring
    // or read frames skips this block.
    if (m_driver && m_exclusiveAccessTaken && m_driver->getCommandGate()) {
        // Both steps share one entry into the gate, so no other gated call can come between them.
        // Capture stops while the token is still held; in the other order a new owner could find
        // the old capture still running.
        m_driver->getCommandGate()->runInGate([this] {
            m_driver->stopCapture();
            m_driver->releaseExclusiveAccess(this);
        });
        m_exclusiveAccessTaken = false;
    }
    // Cleared only after the gated block, which still uses it. From here on clientMemoryForType
    // answers not attached, and externalMethod reports the driver as gone.
    m_driver = nullptr;
    m_task = nullptr;
    IOUserClient::stop(provider);
}

IOReturn com_velnor_kdt_VideoInputUserClient::clientClose()
{
    return com_velnor_kdt_DriverHelpers::CloseUserClient(this);
}

// The memory type is ignored: whatever type is asked for, the caller gets the capture ring.
IOReturn com_velnor_kdt_VideoInputUserClient::clientMemoryForType(UInt32, IOOptionBits* options,
                                                                  IOMemoryDescriptor** memory)
{
    if (!m_driver) {
        return kIOReturnNotAttached;
    }
    // Only a token held by another task refuses the mapping. A program may therefore map the ring
    // before it has chosen a mode and taken the token itself.
    if (m_driver->anotherTaskHoldsExclusiveAccess(m_task)) {
        return kIOReturnExclusiveAccess;
    }
    IOMemoryDescriptor* ring = m_driver->getMemDesc();
    if (!ring) {
        return kIOReturnNoMemory;
    }
    // IOKit releases the descriptor it receives from this method, so the caller needs a reference
    // of its own. Without the retain, each mapping would use up one of the driver's.
    ring->retain();
    *options |= kIOMapReadOnly;
    *memory = ring;
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_VideoInputUserClient::externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                                                             IOExternalMethodDispatch* dispatch, OSObject* target,
                                                             void* reference)
{
    // The third argument tells the router whether a driver is attached; the handlers themselves
    // use m_driver without a null check.
    return com_velnor_kdt_DriverHelpers::RouteExternalMethod(this, g_externalMethodDispatchArray,
                                                             m_driver != nullptr, this, selector, arguments,
                                                             dispatch, target, reference);
}

IOReturn com_velnor_kdt_VideoInputUserClient::compressDone(OSObject* target, void*,
                                                           IOExternalMethodArguments* arguments)
{
    com_velnor_kdt_VideoInputUserClient* client = clientOf(target);
    return client->runGated([&](com_velnor_kdt_VideoInputDriver* driver) {
        auto* info = static_cast<CompressDoneFrameInfo*>(arguments->structureOutput);
        // Cleared before the access check, so a refused call leaves no stale bytes in the record,
        // and a field the driver does not fill reads as zero. A zero frameAddress already means
        // that there is no frame.
        memset(info, 0, sizeof(*info));
        // Access is judged by task, not by connection: a second connection of the owning task may
        // fetch frames although another one called setVideoMode.
        if (!driver->taskHoldsExclusiveAccess(client->m_task)) {
            return kIOReturnExclusiveAccess;
        }
        return driver->compressDone(info, client->m_task);
    });
}

IOReturn com_velnor_kdt_VideoInputUserClient::releaseCompressBuffer(OSObject* target, void*,
                                                                    IOExternalMethodArguments* arguments)
{
    com_velnor_kdt_VideoInputUserClient* client = clientOf(target);
    return client->runGated([&](com_velnor_kdt_VideoInputDriver* driver) {
        if (!driver->taskHoldsExclusiveAccess(client->m_task)) {
            return kIOReturnExclusiveAccess;
        }
        // The scalar is the frameAddress that compressDone reported, an address in the client's
        // mapping and not an offset into the ring.
        return driver->releaseCompressBuffer(arguments->scalarInput[0], client->m_task);
    });
}

IOReturn com_velnor_kdt_VideoInputUserClient::setCompressionOnOff(OSObject* target, void*,
                                                                  IOExternalMethodArguments* arguments)
{
    com_velnor_kdt_VideoInputUserClient* client = clientOf(target);
    return client->runGated([&](com_velnor_kdt_VideoInputDriver* driver) {
        // Any non-zero scalar switches capture on, so 2 works like 1. The flag is a local because
        // the driver takes it by pointer.
        bool on = arguments->scalarInput[0] != 0;
        if (!driver->taskHoldsExclusiveAccess(client->m_task)) {
            return kIOReturnExclusiveAccess;
        }
        return driver->setCompressionOnOff(&on);
    });
}

IOReturn com_velnor_kdt_VideoInputUserClient::getDigitizerRect(OSObject* target, void*,
                                                               IOExternalMethodArguments* arguments)
{
    // Runs outside the gate and without an access check, so a client that does not own the capture
    // can ask as well.
    return clientOf(target)->m_driver->getDigitizerRect(static_cast<Rect*>(arguments->structureOutput));
}

IOReturn com_velnor_kdt_VideoInputUserClient::getMaxSrcRect(OSObject* target, void*,
                                                            IOExternalMethodArguments* arguments)
{
    return clientOf(target)->m_driver->getMaxSrcRect(static_cast<Rect*>(arguments->structureOutput));
}

IOReturn com_velnor_kdt_VideoInputUserClient::getNumberOfModes(OSObject* target, void*,
                                                               IOExternalMethodArguments* arguments)
{
    arguments->scalarOutput[0] = uint64_t(clientOf(target)->m_driver->getInputController()->getNumberOfModes());
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_VideoInputUserClient::getModeDescriptor(OSObject* target, void*,
                                                                IOExternalMethodArguments* arguments)
{
    const uint64_t index = arguments->scalarInput[0];
    // Checked at full width before narrowing to int: 0x100000000 would otherwise become 0 and
    // describe the first mode. Whether a smaller index names a real mode is left to the
    // controller.
    if (index > INT32_MAX) {
        return kIOReturnError;
    }
    return clientOf(target)->m_driver->getInputController()->getModeDescriptor(
        int(index), static_cast<VideoMode*>(arguments->structureOutput));
}

IOReturn com_velnor_kdt_VideoInputUserClient::setVideoMode(OSObject* target, void*,
                                                           IOExternalMethodArguments* arguments)
{
    com_velnor_kdt_VideoInputUserClient* client = clientOf(target);
    return client->runGated([&](com_velnor_kdt_VideoInputDriver* driver) {
        const uint64_t index = arguments->scalarInput[0];
        // The first call on a connection takes the token, and later calls skip this step. The
        // token is kept even if setting the mode then fails, and goes back only in stop. Check and
        // claim run in the gate, so two clients cannot both pass.
        if (!client->m_exclusiveAccessTaken) {
            if (!driver->takeExclusiveAccess(client, client->m_task)) {
                return kIOReturnExclusiveAccess;
            }
            client->m_exclusiveAccessTaken = true;
        }
        // An index too large for an int is passed on as -1 rather than cut down to a valid-looking
        // one: 0x100000001 would otherwise select mode 1.
        int mode = index > INT32_MAX ? -1 : int(index);
        return driver->setVideoMode(&mode);
    });
}

// Shared by getProcAmp and getDefaultProcAmp, which differ only in the table of controller getters
// they pass.
IOReturn com_velnor_kdt_VideoInputUserClient::readProcAmp(OSObject* target, IOExternalMethodArguments* arguments,
                                                          const GetProcAmp table[])
{
    const uint64_t which = arguments->scalarInput[0];
    // The comparison uses all 64 bits and is the only bound on the table index. Controls 4 to 6
    // have names in the enumeration but no table entry, so they end here.
    if (which >= kVideoInputDriverProcAmpCount) {
        return kIOReturnError;
    }
    arguments->scalarOutput[0] = (clientOf(target)->m_driver->getInputController()->*table[which])();
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_VideoInputUserClient::getProcAmp(OSObject* target, void*,
                                                         IOExternalMethodArguments* arguments)
{
    return readProcAmp(target, arguments, g_apfGetProcAmp);
}

IOReturn com_velnor_kdt_VideoInputUserClient::setProcAmp(OSObject* target, void*,
                                                         IOExternalMethodArguments* arguments)
{
    // The control number is bounded as in readProcAmp. The value keeps only its low 16 bits, so
    // 0x18000 is set as 0x8000 and no error is returned.
    const uint64_t which = arguments->scalarInput[0];
    if (which >= kVideoInputDriverProcAmpCount) {
        return kIOReturnError;
    }
    (clientOf(target)->m_driver->getInputController()->*g_apfSetProcAmp[which])(
        uint16_t(arguments->scalarInput[1] & 0xFFFF));
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_VideoInputUserClient::getDefaultProcAmp(OSObject* target, void*,
                                                                IOExternalMethodArguments* arguments)
{
    return readProcAmp(target, arguments, g_apfGetDefaultProcAmp);
}

IOReturn com_velnor_kdt_VideoInputUserClient::getPulldownRemovalStartOffset(OSObject* target, void*,
                                                                            IOExternalMethodArguments* arguments)
{
    const uint8_t offset = clientOf(target)->m_driver->getInputController()->getPulldownRemovalStartOffset();
    arguments->scalarOutput[0] = offset;
    // Offsets 0 to 9 succeed; 10 and above are reported as an error, although the output scalar
    // has already been filled in.
    return offset >= 10 ? kIOReturnError : kIOReturnSuccess;
}

IOReturn com_velnor_kdt_VideoInputUserClient::isVaricamFlagValid(OSObject* target, void*,
                                                                 IOExternalMethodArguments* arguments)
{
    return clientOf(target)->runGated([&](com_velnor_kdt_VideoInputDriver* driver) {
        // Starts as false so that the output is defined even if the driver returns an error
        // without setting it. The driver's result is passed on unchanged.
        bool valid = false;
        const IOReturn result = driver->isVaricamFlagValid(&valid);
        arguments->scalarOutput[0] = valid ? 1 : 0;
        return result;
    });
}
