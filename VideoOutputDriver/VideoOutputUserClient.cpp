// The door from user space into the video output driver: each selector checks its caller and forwards.
#include "VideoOutputUserClient.h"

#include <Kernel/SelectorTable.h>

#include <string.h>

#include <DriverHelpers/UserClientSupport.h>

using namespace com_velnor_kdt_DriverHelpers;

// Carries calls from a user program to the video output driver, turning raw arguments into typed
// ones. externalMethod turns calls away while the driver is inactive, then routes the selector
// through a table of handlers. Handlers that queue, play, release or stop first ask the driver
// whether this client's task owns the video path or the audio; setting a video mode and taking the
// audio are what register it as owner. The client remembers what it gained so that stop can give
// it back. Handlers use m_driver without testing it, so routing must not reach them before start
// or after stop.
OSDefineMetaClassAndStructors(com_velnor_kdt_VideoOutputUserClient, IOUserClient)

namespace {

using Client = com_velnor_kdt_VideoOutputUserClient;
constexpr uint32_t kFrameSize = sizeof(VideoBuffer);

// Relies on externalMethod handing this client to the routing call as the target of its own
// handlers.
Client* clientOf(OSObject* target)
{
    return static_cast<Client*>(target);
}

// The record stays in the call's argument block, so the pointer must not be kept beyond the call.
const VideoBuffer* frameOf(const IOExternalMethodArguments* arguments)
{
    return static_cast<const VideoBuffer*>(arguments->structureInput);
}

}  // namespace

// After the handler, each row gives the scalar inputs, input structure bytes, scalar outputs and
// output structure bytes of a call. Handlers index and cast their arguments without checking
// sizes, so a row must change together with its handler: playAtSDKDispatch reads scalarInput[0] to
// [2], hence its 3, and the handlers that call frameOf need kFrameSize.
const std::array<IOExternalMethodDispatch, kVideoOutputNumberOfMethods> Client::g_externalMethodDispatchArray =
    Kernel::selectorTable<IOExternalMethodDispatch>({
        {kVideoOutputGetBufferVideoModeCount, {&Client::getBufferVideoModeCountDispatch, 0, 0, 1, 0}},
        {kVideoOutputGetBufferVideoModeInfo, {&Client::getBufferVideoModeInfoDispatch, 1, 0, 0, sizeof(VideoMode)}},
        {kVideoOutputSetBufferVideoMode, {&Client::setBufferVideoModeDispatch, 2, 0, 0, 0}},
        {kVideoOutputPrepareBuffer, {&Client::prepareBufferDispatch, 0, kFrameSize, 0, 0}},
        {kVideoOutputPlayBuffer, {&Client::playBufferDispatch, 0, kFrameSize, 0, 0}},
        {kVideoOutputReleaseBuffer, {&Client::releaseBufferDispatch, 0, kFrameSize, 0, 0}},
        {kVideoOutputGetClockSDK, {&Client::getClockSDKDispatch, 0, 0, 2, 0}},
        {kVideoOutputPlayAtSDK, {&Client::playAtSDKDispatch, 3, 0, 0, 0}},
        {kVideoOutputStopSDK, {&Client::stopSDKDispatch, 0, 0, 0, 0}},
        {kVideoOutputAddVideoFrameSDK, {&Client::addVideoFrameSDKDispatch, 0, kFrameSize, 1, 0}},
        {kVideoOutputAddAudioSamplesSDK, {&Client::addAudioSamplesSDKDispatch, 2, 0, 1, 0}},
        {kVideoOutputGetNumberOfQueuedVideoFramesSDK, {&Client::getNumberOfQueuedVideoFramesSDKDispatch, 0, 0, 1, 0}},
        {kVideoOutputGetNumberOfQueuedAudioSamplesSDK, {&Client::getNumberOfQueuedAudioSamplesSDKDispatch, 0, 0, 1, 0}},
        {kVideoOutputGetMaxNumberOfVideoFramesSDK, {&Client::getMaxNumberOfVideoFramesSDKDispatch, 0, 0, 1, 0}},
        {kVideoOutputGetMaxNumberOfAudioSamplesSDK, {&Client::getMaxNumberOfAudioSamplesSDKDispatch, 0, 0, 1, 0}},
        {kVideoOutputGetNumberOfAudioChannelsSDK, {&Client::getNumberOfAudioChannelsSDKDispatch, 0, 0, 1, 0}},
        {kVideoOutputTakeAudioExclusiveAccess, {&Client::takeAudioExclusiveAccess, 0, 0, 1, 0}},
    });

bool Client::initWithTask(task_t owningTask, void* securityID, UInt32 type, OSDictionary* properties)
{
    // The task is kept because ownership is registered and tested by task, and because the driver
    // needs it to reach the client's buffers. Both flags start false so that stop gives back
    // nothing that was never gained.
    m_task = owningTask;
    m_ownsVideoMode = false;
    m_ownsAudio = false;
    return IOUserClient::initWithTask(owningTask, securityID, type, properties);
}

bool Client::start(IOService* provider)
{
    if (!IOUserClient::start(provider)) {
        return false;
    }
    m_driver = ExpectedProvider<com_velnor_kdt_VideoOutputDriver>(this, provider);
    if (!m_driver) {
        // The superclass has already started by now, so it is stopped again before the failure is
        // reported.
        IOUserClient::stop(provider);
        return false;
    }
    return true;
}

// A program that exits or crashes gives the video path and the SDK audio back.
void Client::stop(IOService* provider)
{
    // The flags limit this to what the client gained itself: one that only read modes or the clock
    // leaves another program's playback alone.
    if (m_driver && m_ownsVideoMode) {
        m_driver->releaseExclussiveAccess();
        m_ownsVideoMode = false;
    }
    if (m_driver && m_ownsAudio && m_driver->releaseAudioExclusiveAccess()) {
        m_ownsAudio = false;
    }
    // Cleared after the releases, which need the driver. From here on externalMethod tells the
    // routing call that there is no driver.
    m_driver = nullptr;
    IOUserClient::stop(provider);
}

IOReturn Client::clientClose()
{
    return CloseUserClient(this);
}

IOReturn Client::externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                                IOExternalMethodDispatch* dispatch, OSObject* target, void* reference)
{
    // From the moment the box is pulled out every call answers so, whatever ended it (a wait woken, a queue that no
    // longer drains, a clock that no longer moves): a program tells a box that is gone from a refusal.
    if (boxIsGone()) {
        return kIOReturnNoDevice;
    }
    const IOReturn result = RouteExternalMethod(this, g_externalMethodDispatchArray, m_driver != nullptr, this,
                                                selector, arguments, dispatch, target, reference);
    // Tested again because the box can go while a handler is waiting. A failure such as
    // kIOReturnExclusiveAccess then becomes kIOReturnNoDevice, while a success stands, since that
    // call did its work.
    return result != kIOReturnSuccess && boxIsGone() ? kIOReturnNoDevice : result;
}

bool Client::boxIsGone() const
{
    // Without a driver this is false, so a call before start or after stop is left to the routing
    // call, which is told that the driver is absent.
    return m_driver && m_driver->isInactive();
}

IOReturn Client::checkVideoOwner()
{
    // The driver is given only the task, so two connections opened by the same task get the same
    // answer, whichever of them set the mode.
    return m_driver->isVideoOwner(m_task) ? kIOReturnSuccess : kIOReturnExclusiveAccess;
}

IOReturn Client::checkAudioOwner()
{
    return m_driver->isAudioOwner(m_task) ? kIOReturnSuccess : kIOReturnExclusiveAccess;
}

IOReturn Client::getBufferVideoModeCountDispatch(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    // The widening keeps the sign: a signed 32-bit count of -1 would reach the caller as
    // 0xFFFFFFFFFFFFFFFF.
    arguments->scalarOutput[0] = uint64_t(int64_t(clientOf(target)->m_driver->getBufferVideoModeCount()));
    return kIOReturnSuccess;
}

IOReturn Client::getBufferVideoModeInfoDispatch(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    // Only the low 32 bits of the index count, read as signed: 0xFFFFFFFF becomes -1 and
    // 0x100000002 becomes 2. The index is passed on without a range check here.
    const VideoMode mode =
        clientOf(target)->m_driver->getBufferVideoModeInfo(int(uint32_t(arguments->scalarInput[0])));
    // The copy fits because the table row sets the output structure to sizeof(VideoMode).
    memcpy(arguments->structureOutput, &mode, sizeof(mode));
    arguments->structureOutputSize = sizeof(mode);
    return kIOReturnSuccess;
}

IOReturn Client::setBufferVideoModeDispatch(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    Client* client = clientOf(target);
    const IOReturn result = client->m_driver->setBufferVideoMode(int(uint32_t(arguments->scalarInput[0])),
                                                                 arguments->scalarInput[1] != 0);
    // Ownership is recorded only after the driver accepts the mode, so a refused call leaves the
    // present owner in place. The flag serves stop, and the task serves checkVideoOwner.
    if (result == kIOReturnSuccess) {
        client->m_ownsVideoMode = true;
        client->m_driver->setVideoOwner(client->m_task);
    }
    return result;
}

IOReturn Client::prepareBufferDispatch(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    Client* client = clientOf(target);
    const IOReturn owner = client->checkVideoOwner();
    return owner != kIOReturnSuccess ? owner : client->m_driver->prepareBuffer(frameOf(arguments), client->m_task);
}

IOReturn Client::playBufferDispatch(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    Client* client = clientOf(target);
    const IOReturn owner = client->checkVideoOwner();
    return owner != kIOReturnSuccess ? owner : client->m_driver->playBuffer(frameOf(arguments));
}

IOReturn Client::releaseBufferDispatch(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    Client* client = clientOf(target);
    const IOReturn owner = client->checkVideoOwner();
    return owner != kIOReturnSuccess ? owner : client->m_driver->releaseBuffer(frameOf(arguments));
}

IOReturn Client::getClockSDKDispatch(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    // Starting from zero gives the outputs a defined value even if the driver fails without
    // filling them in.
    uint32_t clock = 0;
    uint32_t ticksPerFrame = 0;
    const IOReturn result = clientOf(target)->m_driver->getClockSDK(&clock, &ticksPerFrame);
    arguments->scalarOutput[0] = clock;
    arguments->scalarOutput[1] = ticksPerFrame;
    return result;
}

IOReturn Client::playAtSDKDispatch(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    Client* client = clientOf(target);
    const bool audio = arguments->scalarInput[2] != 0;
    IOReturn owner = client->checkVideoOwner();
    // Audio ownership matters only when the third scalar asks for sound: a client owning just the
    // video path can start silent playback, but gets kIOReturnExclusiveAccess with audio on.
    if (owner == kIOReturnSuccess && audio) {
        owner = client->checkAudioOwner();
    }
    if (owner != kIOReturnSuccess) {
        return owner;
    }
    // The first scalar is cut to 32 bits, so 0x100000005 arrives as 5. Nothing is taken back from
    // playAtSDK, so success here means only that the ownership checks passed.
    client->m_driver->playAtSDK(uint32_t(arguments->scalarInput[0]), arguments->scalarInput[1] != 0, audio);
    return kIOReturnSuccess;
}

IOReturn Client::stopSDKDispatch(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    Client* client = clientOf(target);
    const IOReturn owner = client->checkVideoOwner();
    return owner != kIOReturnSuccess ? owner : client->m_driver->stopSDK();
}

IOReturn Client::addVideoFrameSDKDispatch(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    Client* client = clientOf(target);
    const IOReturn owner = client->checkVideoOwner();
    if (owner != kIOReturnSuccess) {
        return owner;
    }
    bool starving = false;
    const IOReturn result = client->m_driver->addVideoFrameSDK(frameOf(arguments), &starving, client->m_task);
    // Written whatever the result is, so the caller must look at the return code before trusting
    // the flag.
    arguments->scalarOutput[0] = starving ? 1 : 0;
    return result;
}

IOReturn Client::addAudioSamplesSDKDispatch(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    Client* client = clientOf(target);
    // Only the audio owner is tested here, so samples can be queued by a task that does not own
    // the video path.
    const IOReturn owner = client->checkAudioOwner();
    if (owner != kIOReturnSuccess) {
        return owner;
    }
    bool starving = false;
    // The first scalar goes on with all its 64 bits, but the second is cut to 32: 0x100000010
    // arrives as 16. The task goes with them because a user space address has meaning only within
    // its own task.
    const IOReturn result = client->m_driver->addAudioSamplesSDK(
        arguments->scalarInput[0], uint32_t(arguments->scalarInput[1]), &starving, client->m_task);
    arguments->scalarOutput[0] = starving ? 1 : 0;
    return result;
}

IOReturn Client::getNumberOfQueuedVideoFramesSDKDispatch(OSObject* target, void*,
                                                         IOExternalMethodArguments* arguments)
{
    // The queued counts need no ownership, so a program can watch the queues without holding the
    // video path or the audio.
    uint32_t count = 0;
    const IOReturn result = clientOf(target)->m_driver->getNumberOfQueuedVideoFramesSDK(&count);
    arguments->scalarOutput[0] = count;
    return result;
}

IOReturn Client::getNumberOfQueuedAudioSamplesSDKDispatch(OSObject* target, void*,
                                                          IOExternalMethodArguments* arguments)
{
    uint32_t count = 0;
    const IOReturn result = clientOf(target)->m_driver->getNumberOfQueuedAudioSamplesSDK(&count);
    arguments->scalarOutput[0] = count;
    return result;
}

IOReturn Client::getMaxNumberOfVideoFramesSDKDispatch(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    arguments->scalarOutput[0] = clientOf(target)->m_driver->getMaxNumberOfVideoFramesSDK();
    return kIOReturnSuccess;
}

IOReturn Client::getMaxNumberOfAudioSamplesSDKDispatch(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    arguments->scalarOutput[0] = clientOf(target)->m_driver->getMaxNumberOfAudioSamplesSDK();
    return kIOReturnSuccess;
}

IOReturn Client::getNumberOfAudioChannelsSDKDispatch(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    arguments->scalarOutput[0] = clientOf(target)->m_driver->getNumberOfAudioChannelsSDK();
    return kIOReturnSuccess;
}

IOReturn Client::takeAudioExclusiveAccess(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    Client* client = clientOf(target);
    // Being refused the audio is not an error: the call still returns kIOReturnSuccess, and the
    // caller learns the outcome from the scalar, 1 for taken and 0 for not. Only a successful take
    // changes the registered owner and sets the flag that makes stop release it.
    const bool taken = client->m_driver->takeAudioExclusiveAccess();
    if (taken) {
        client->m_ownsAudio = true;
        client->m_driver->setAudioOwner(client->m_task);
    }
    arguments->scalarOutput[0] = taken ? 1 : 0;
    return kIOReturnSuccess;
}
