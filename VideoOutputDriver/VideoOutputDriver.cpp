// The video output function driver: pools, queues, engine and the operations its user client forwards.
#include "VideoOutputDriver.h"

#include <DriverHelpers/CommandGate.h>

#include <IOKit/IOLib.h>
#include <IOKit/pwr_mgt/IOPM.h>
#include <libkern/c++/OSString.h>

#include "PlayEngineQT.h"
#include "PlayEngineSDK.h"
#include "TransferBuffer.h"

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_VideoOutput;

// Moves host frames and audio blocks to a video board by passing buffers between free and active
// queues. Starting collects the board's interfaces, then builds the pools; setting a buffer video
// mode takes the exclusive access and creates the play engine, without which a frame is refused. A
// frame is reserved in the command gate, set up outside it, then queued as active in a second
// pass. Playing it waits for the copy and hands its board buffer to the engine; releasing it
// returns that buffer to the pool. The gate guards the queues and the engine pointer, and sleeping
// engine calls are counted so that the engine outlives them.
OSDefineMetaClassAndStructors(com_velnor_kdt_VideoOutputDriver, IOService)

namespace {

// Each play buffer holds a board buffer of the HD pool: the rest carry transfers.
constexpr uint32_t kPlayBufferCount = 5;
// Exclusive bound on the samples of all channels together, not on sample frames.
constexpr uint64_t kAudioSampleFieldLimit = 65536;

// Ordinal 0 is off and asks nothing of the power parent; ordinal 1 is on and needs the parent's
// power. The order matters because setPowerState() drains the queues on ordinal 0, and the number
// of entries must match the count given to registerPowerDriver().
IOPMPowerState g_powerStates[2] = {
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, kIOPMPowerOn, kIOPMPowerOn, kIOPMPowerOn, 0, 0, 0, 0, 0, 0, 0, 0},
};

// Each of these must be a string property of the provider, or start() fails.
const char* const kProviderKeys[] = {"VelnorProductName", "VelnorSoftwareVersion", "VelnorUniqueID"};

}  // namespace

bool com_velnor_kdt_VideoOutputDriver::init(OSDictionary* dictionary)
{
    // Until a mode is set, this value makes getClockSDK() and checkVideoBuffer() answer
    // kIOReturnNotReady. Pointers and counts are not set here: OSObject's allocation zeroes the
    // memory, and cleanUp() relies on that after a start that fails halfway.
    m_bufferVideoMode = g_invalidVideoMode;
    return IOService::init(dictionary);
}

// Stops at the first key that is missing or not a string. Keys copied before it stay set on this
// object, but the caller fails the start.
bool com_velnor_kdt_VideoOutputDriver::copyProviderKeys(IOService* provider)
{
    for (const char* key : kProviderKeys) {
        OSString* value = OSDynamicCast(OSString, provider->getProperty(key));
        if (!value) {
            IOLog("%s: provider does not have %s key.\n", getName(), key);
            return false;
        }
        if (!setProperty(key, value)) {
            IOLog("%s: could not set our own %s key.\n", getName(), key);
            return false;
        }
    }
    return true;
}

bool com_velnor_kdt_VideoOutputDriver::start(IOService* provider)
{
    if (!IOService::start(provider)) {
        return false;
    }
    m_nub = OSDynamicCast(com_velnor_kdt_VideoOutputDevice, provider);
    if (!m_nub) {
        IOLog("%s: Unknown provider.\n", getName());
        IOService::stop(provider);
        return false;
    }
    if (!copyProviderKeys(provider)) {
        IOService::stop(provider);
        return false;
    }
    // Borrowed, not retained: cleanUp() clears the pointer without a release.
    m_workLoop = getWorkLoop();
    if (!m_workLoop) {
        IOLog("%s: Could not get the default work loop.\n", getName());
        IOService::stop(provider);
        return false;
    }
    // The gate comes before the pools, which are built on the same work loop. From here a failure
    // goes through cleanUp(), which copes with whatever part was built; earlier failures own
    // nothing and only undo the superclass's start.
    m_gate = com_velnor_kdt_DriverHelpers::addCommandGate(this, m_workLoop);
    if (!m_gate) {
        cleanUp(provider);
        return false;
    }
    // The order is fixed: the transfers need the memory manager and DMA interfaces, and
    // createTransfers() fills the board buffer queues made just before it. The chain stops at the
    // first failure.
    if (!fetchInterfaces() || !createBoardBufferQueues() || !createTransfers() || !createPlayBuffers()) {
        cleanUp(provider);
        return false;
    }
    // PMinit() must precede joining the power tree. The flag lets cleanUp() call PMstop() only
    // when this point was reached. registerService() stays last, since it publishes the driver to
    // clients, whose calls need the pools in place.
    PMinit();
    m_pmInitialised = true;
    provider->joinPMtree(this);
    registerPowerDriver(this, g_powerStates, 2);
    registerService();
    return true;
}

// A board whose controllers are not all there plays nothing: the driver would only answer with its pointers.
bool com_velnor_kdt_VideoOutputDriver::fetchInterfaces()
{
    // All seven are fetched before the test, so a single message covers whichever is absent. None
    // is retained here, and cleanUp() just nulls them.
    m_clock = m_nub->getClockInterface();
    m_controller = m_nub->getVideoOutputControllerInterface();
    m_memoryManager = m_nub->getMemoryManagerInterface();
    m_gpdma = m_nub->getGeneralPurposeDMAInterface();
    m_scaler = m_nub->getScalerInterface();
    m_videoAccess = m_nub->getExclusiveAccessInterface();
    m_audioAccess = m_nub->getAudioExclusiveAccessInterface();
    if (!m_clock || !m_controller || !m_memoryManager || !m_gpdma || !m_scaler || !m_videoAccess || !m_audioAccess) {
        IOLog("%s: The board does not hand out every interface of the video output.\n", getName());
        return false;
    }
    return true;
}

// Makes the three queues empty; createTransfers() fills them. The table holds the addresses of the
// members, so a queue whose init() fails is already stored where releaseQueues() finds and
// releases it.
bool com_velnor_kdt_VideoOutputDriver::createBoardBufferQueues()
{
    struct QueueOfKind {
        com_velnor_kdt_LocalAddressQueue** queue;
        const char* name;
    };
    for (const QueueOfKind& kind : {QueueOfKind{&m_prepareQueue, "prepare"}, QueueOfKind{&m_mainQueue, "main"},
                                    QueueOfKind{&m_secondaryQueue, "secondary"}}) {
        *kind.queue = OSTypeAlloc(com_velnor_kdt_LocalAddressQueue);
        if (!*kind.queue) {
            IOLog("%s: Could not allocate the %s local address queue.\n", getName(), kind.name);
            return false;
        }
        if (!(*kind.queue)->init()) {
            IOLog("%s: Could not init the %s local address queue.\n", getName(), kind.name);
            return false;
        }
    }
    return true;
}

bool com_velnor_kdt_VideoOutputDriver::createTransfers()
{
    const uint32_t hdCount = m_memoryManager->getHDVideoBufferCount();
    // Five HD buffers are kept back for the play buffers: 12 on the board give 7 transfers. With
    // five or fewer the count is 0, where a plain unsigned subtraction would wrap to a huge
    // number.
    m_transferBufferCount = hdCount > kPlayBufferCount ? hdCount - kPlayBufferCount : 0;
    m_freeTransferQueue = OSTypeAlloc(com_velnor_kdt_BlockingTransferBufferQueue);
    if (!m_freeTransferQueue) {
        IOLog("%s: Could not allocate the free transfer buffer queue.\n", getName());
        return false;
    }
    if (!m_freeTransferQueue->init(m_workLoop)) {
        IOLog("%s: Could not init the free transfer buffer queue.\n", getName());
        return false;
    }
    // The trailing parentheses null the entries. If a later step fails, releaseQueues() walks the
    // whole array and skips the ones that were never made.
    m_transfers = new (std::nothrow) com_velnor_kdt_TransferBuffer*[m_transferBufferCount]();
    for (uint32_t i = 0; m_transfers && i < m_transferBufferCount; i++) {
        m_transfers[i] = OSTypeAlloc(com_velnor_kdt_TransferBuffer);
        if (!m_transfers[i]) {
            IOLog("%s: Could not alloc a free transfer buffer.\n", getName());
            return false;
        }
        if (!m_transfers[i]->init(m_workLoop, m_gpdma, this)) {
            IOLog("%s: Could not init a free transfer buffer.\n", getName());
            // Nulled so that releaseQueues() does not cancel and release a transfer whose init()
            // failed.
            OSSafeReleaseNULL(m_transfers[i]);
            return false;
        }
        m_freeTransferQueue->add(m_transfers[i]);
    }
    m_activeTransferQueue = OSTypeAlloc(com_velnor_kdt_TransferBufferQueue);
    if (!m_activeTransferQueue) {
        IOLog("%s: Could not allocate the active transfer buffer queue.\n", getName());
        return false;
    }
    if (!m_activeTransferQueue->init()) {
        IOLog("%s: Could not init the active transfer buffer queue.\n", getName());
        return false;
    }

    const uint32_t mainCount = m_memoryManager->getMainVideoBufferCount();
    const uint32_t secondaryCount = m_memoryManager->getSecondaryVideoBufferCount();
    // One array backs all three pools, since the queues only link records. With 8 HD, 3 main and 2
    // secondary buffers, records 0 to 7 are HD, 8 to 10 main and 11 to 12 secondary. It must
    // therefore outlive the queues.
    m_localAddresses = new (std::nothrow) LocalAddress[hdCount + mainCount + secondaryCount];
    if (!m_localAddresses) {
        IOLog("%s: Could not allocate memory for local address array.\n", getName());
        return false;
    }
    LocalAddress* record = m_localAddresses;
    // All HD buffers start in the prepare queue, also those beyond the transfer count. A played
    // frame leaves its board buffer with the engine while its transfer goes free, and the surplus
    // lets that transfer find another buffer.
    for (uint32_t i = 0; i < hdCount; i++, record++) {
        *record = {{}, m_memoryManager->getHDVideoBuffer(i), m_memoryManager->getHDVideoBufferSize()};
        m_prepareQueue->add(record);
    }
    for (uint32_t i = 0; i < mainCount; i++, record++) {
        *record = {{}, m_memoryManager->getMainVideoBuffer(i), m_memoryManager->getMainVideoBufferSize()};
        m_mainQueue->add(record);
    }
    for (uint32_t i = 0; i < secondaryCount; i++, record++) {
        *record = {{}, m_memoryManager->getSecondaryVideoBuffer(i), m_memoryManager->getSecondaryVideoBufferSize()};
        m_secondaryQueue->add(record);
    }
    return true;
}

// Builds the play side: a block of records, all of them free at first. Only the free queue is a
// blocking one, because waitForQueueCompletionGated() sleeps on it until buffers come back.
bool com_velnor_kdt_VideoOutputDriver::createPlayBuffers()
{
    m_playBuffers = new (std::nothrow) com_velnor_kdt_PlayBuffer[kPlayBufferCount]();
    m_freePlayQueue = OSTypeAlloc(com_velnor_kdt_BlockingPlayBufferQueue);
    if (!m_playBuffers || !m_freePlayQueue || !m_freePlayQueue->init(m_workLoop)) {
        IOLog("%s: Could not init the free play buffer queue.\n", getName());
        return false;
    }
    for (uint32_t i = 0; i < kPlayBufferCount; i++) {
        m_freePlayQueue->add(&m_playBuffers[i]);
    }
    m_activePlayQueue = OSTypeAlloc(com_velnor_kdt_PlayBufferQueue);
    if (!m_activePlayQueue || !m_activePlayQueue->init()) {
        IOLog("%s: Could not init the active play buffer queue.\n", getName());
        return false;
    }
    return true;
}

void com_velnor_kdt_VideoOutputDriver::stop(IOService* provider)
{
    cleanUp(provider);
}

// A box pulled out takes no more samples and finishes no scaler request: the calls waiting for it wake now, and
// answer (like every later call, VideoOutputUserClient) that the box is gone instead of timing out as a refusal.
bool com_velnor_kdt_VideoOutputDriver::willTerminate(IOService* provider, IOOptionBits options)
{
    // There is no gate if the start failed early. The abort runs inside it so that the engine
    // cannot be dropped meanwhile; the engine itself stays until cleanUp().
    if (m_gate) {
        runGated([this] {
            if (m_engine) {
                m_engine->abortWaiters();
            }
        });
    }
    return IOService::willTerminate(provider, options);
}

// Only unlinks: the transfers are released afterwards through m_transfers. For the active queue
// the board is told the shrinking count after each removal. A null queue, left by a start that
// failed, is accepted.
void com_velnor_kdt_VideoOutputDriver::emptyTransferQueue(com_velnor_kdt_TransferBufferQueue* queue, bool active)
{
    while (queue && queue->remove()) {
        if (active && m_controller) {
            m_controller->setNumberOfPreparedBuffers(queue->getSize());
        }
    }
}

// The order matters. The engine goes first because it was handed all these queues. Both transfer
// queues are emptied before the transfers are released, so neither links a dead one, and the
// address and play buffer records are freed only after the queues that link them. Each step
// accepts members that were never created.
void com_velnor_kdt_VideoOutputDriver::releaseQueues()
{
    OSSafeReleaseNULL(m_engine);
    for (com_velnor_kdt_LocalAddressQueue** queue : {&m_prepareQueue, &m_mainQueue, &m_secondaryQueue}) {
        OSSafeReleaseNULL(*queue);
    }
    delete[] m_localAddresses;
    m_localAddresses = nullptr;
    emptyTransferQueue(m_freeTransferQueue, false);
    emptyTransferQueue(m_activeTransferQueue, true);
    // A transfer whose DMA never replied (a box gone) stays alive, held by its requests, without its pools.
    for (uint32_t i = 0; m_transfers && i < m_transferBufferCount; i++) {
        if (m_transfers[i]) {
            m_transfers[i]->cancelReturn();
            m_transfers[i]->release();
        }
    }
    delete[] m_transfers;
    m_transfers = nullptr;
    OSSafeReleaseNULL(m_freeTransferQueue);
    OSSafeReleaseNULL(m_activeTransferQueue);
    OSSafeReleaseNULL(m_activePlayQueue);
    OSSafeReleaseNULL(m_freePlayQueue);
    delete[] m_playBuffers;
    m_playBuffers = nullptr;
}

// Serves both stop() and a start that failed halfway, so each part is undone only if it exists.
void com_velnor_kdt_VideoOutputDriver::cleanUp(IOService* provider)
{
    if (m_gate) {
        // Without an engine no frame can have been queued, and after a failed start the queues may
        // still be null, which the drain would dereference.
        if (m_engine) {
            runGated([this] { waitForQueueCompletionGated(); });
        }
        runGated([this] { dropEngineGated(); });
        // The gate goes after the engine, because dropping the engine sleeps on it. Past this
        // point runGated() must not be called, as it uses m_gate without a test.
        m_workLoop->removeEventSource(m_gate);
        OSSafeReleaseNULL(m_gate);
    }
    releaseQueues();
    m_workLoop = nullptr;
    m_clock = nullptr;
    m_controller = nullptr;
    m_memoryManager = nullptr;
    m_gpdma = nullptr;
    m_scaler = nullptr;
    m_videoAccess = nullptr;
    m_audioAccess = nullptr;
    if (m_pmInitialised) {
        PMstop();
        m_pmInitialised = false;
    }
    IOService::stop(provider);
}

IOReturn com_velnor_kdt_VideoOutputDriver::setPowerState(unsigned long powerStateOrdinal, IOService* device)
{
    // Powering off first waits for the active transfers and play buffers to come back. The engine
    // and the buffer video mode are kept for the next power-on.
    if (powerStateOrdinal == 0 && m_gate) {
        runGated([this] { waitForQueueCompletionGated(); });
    }
    return IOService::setPowerState(powerStateOrdinal, device);
}

int com_velnor_kdt_VideoOutputDriver::getBufferVideoModeCount()
{
    return m_controller->getBufferVideoModeCount();
}

VideoMode com_velnor_kdt_VideoOutputDriver::getBufferVideoModeInfo(int index)
{
    return m_controller->getBufferVideoModeInfo(index);
}

IOReturn com_velnor_kdt_VideoOutputDriver::setBufferVideoMode(int index, bool sdk)
{
    // Tested before the gate is entered, so a bad index neither takes the exclusive access nor
    // disturbs the current mode and engine.
    if (index < 0 || index >= m_controller->getBufferVideoModeCount()) {
        return kIOReturnBadArgument;
    }
    return runGated([&] { return setBufferVideoModeGated(index, sdk); });
}

// Takes the exclusive video access before it touches the engine or the board. On success the
// access is kept until releaseExclussiveAccess(); the failures after the take give it back.
IOReturn com_velnor_kdt_VideoOutputDriver::setBufferVideoModeGated(int index, bool sdk)
{
    if (!m_videoAccess->take(this)) {
        IOLog("%s: Failed to get exclussive access.\n", getName());
        return kIOReturnExclusiveAccess;
    }
    // Compares the exact class, so switching between SDK and QT playback replaces the engine,
    // while a mode change within one kind reuses it.
    const OSMetaClass* wanted = sdk ? com_velnor_kdt_PlayEngineSDK::metaClass : com_velnor_kdt_PlayEngineQT::metaClass;
    if (m_engine && m_engine->getMetaClass() != wanted) {
        dropEngineGated();
    }
    if (!m_engine) {
        m_engine = sdk ? static_cast<com_velnor_kdt_PlayEngine*>(OSTypeAlloc(com_velnor_kdt_PlayEngineSDK))
                       : OSTypeAlloc(com_velnor_kdt_PlayEngineQT);
        if (!m_engine) {
            IOLog("%s: Could not allocate the play engine.\n", getName());
            m_videoAccess->release(this);
            return kIOReturnInternalError;
        }
        if (!m_engine->init(m_activeTransferQueue, m_freeTransferQueue, m_activePlayQueue, m_freePlayQueue,
                            m_prepareQueue, m_mainQueue, m_secondaryQueue, m_nub, m_workLoop, this)) {
            IOLog("%s: Could not init the play engine.\n", getName());
            // Must not stay set: other methods take a non-null m_engine as a sign that playback is
            // ready.
            OSSafeReleaseNULL(m_engine);
            m_videoAccess->release(this);
            return kIOReturnInternalError;
        }
    }
    const VideoMode mode = m_controller->getBufferVideoModeInfo(index);
    m_bufferVideoMode = mode;
    m_controller->setBufferVideoMode(index);
    // Counted because setting the modes may sleep, which opens the gate to other calls. The local
    // pointer stays valid until leaveEngineGated(), even if dropEngineGated() nulls m_engine
    // meanwhile.
    com_velnor_kdt_PlayEngine* engine = enterEngineGated();
    const IOReturn result = engine->setOutputModes(mode, m_controller->getMainVideoMode(),
                                                   m_controller->getSecondaryVideoMode(),
                                                   *m_controller->getVideoOutputInfo());
    leaveEngineGated();
    if (result != kIOReturnSuccess) {
        releaseExclussiveAccessGated();
        IOLog("%s: Failed to set the output modes.\n", getName());
    }
    return result;
}

// Every field decides where DMA goes: the format indexes the line-size tables, the raster and the board buffer
// bound the frame, and the line registers have 16 bits.
IOReturn com_velnor_kdt_VideoOutputDriver::checkVideoBuffer(const VideoBuffer* frame, const VideoMode& mode) const
{
    // The format has to be in range before BytesPerLine() is asked about it below, and the
    // standard before the raster is looked up.
    if (frame->format >= kNumberOfVideoFormats || frame->width == 0 || frame->height == 0) {
        return kIOReturnBadArgument;
    }
    if (mode.standard >= kNumberOfVideoStandards) {
        return kIOReturnNotReady;
    }
    const ResolutionInfo* raster = GetResolutionInformation(mode.standard);
    if (frame->width > raster->width || frame->height > raster->height) {
        return kIOReturnBadArgument;
    }
    // Lengths are counted in 4-byte units and the gap between lines in bytes. A 3840-byte line in
    // rows of 4096 gives 960 and 256, and both fit. The comparison with rowBytes comes first so
    // that the subtraction cannot wrap.
    const uint32_t bytesPerLine = BytesPerLine(frame->width, VideoFormatEnum(frame->format));
    if (bytesPerLine > frame->rowBytes || bytesPerLine / 4 > 0xFFFF || frame->rowBytes - bytesPerLine > 0xFFFF) {
        return kIOReturnBadArgument;
    }
    // Summed in 64 bits, because offset plus lines times height could wrap in 32 and pass as
    // small. 1080 lines of 3840 bytes at offset 0 end at 4,147,200; a board buffer of exactly that
    // size is still accepted.
    const uint64_t end = uint64_t(com_velnor_kdt_TransferBuffer::boardOffset(*frame, bytesPerLine, mode.standard)) +
                         uint64_t(bytesPerLine) * frame->height;
    return end <= m_memoryManager->getHDVideoBufferSize() ? kIOReturnSuccess : kIOReturnBadArgument;
}

// Takes the same path as addVideoFrameSDK(); the null skips the question whether the engine
// starves.
IOReturn com_velnor_kdt_VideoOutputDriver::prepareBuffer(const VideoBuffer* frame, task_t task)
{
    return queueFrame(frame, nullptr, task);
}

IOReturn com_velnor_kdt_VideoOutputDriver::queueFrame(const VideoBuffer* frame, bool* starving, task_t task)
{
    FrameReservation reservation;
    IOReturn result = runGated([&] { return reserveTransferGated(frame, starving, &reservation); });
    if (result != kIOReturnSuccess) {
        return result;
    }
    if (m_afterReservation) {
        m_afterReservation();
    }
    com_velnor_kdt_TransferBuffer* transfer = reservation.transfer;
    // Set up outside the gate: wiring the program's frame may read it, which must not hold the work loop out. The
    // mode may change meanwhile; the frame is placed by the mode it was checked against.
    result = transfer->setupTransfer(reservation.mode, frame, reservation.boardBuffer, task);
    // The second pass leaves the transfer either in the active queue or back in the free pool with
    // its board buffer returned, so no path loses one. A failed set-up is never queued, and its
    // own error is what the caller gets.
    return runGated([&] {
        if (result == kIOReturnSuccess) {
            result = addTransferToActiveQueueGated(transfer);
        }
        if (result != kIOReturnSuccess) {
            returnTransferResourcesGated(transfer);
        }
        return result;
    });
}

void com_velnor_kdt_VideoOutputDriver::setAfterReservationForTesting(std::function<void()> step)
{
    m_afterReservation = std::move(step);
}

// Refuses at once when a pool is empty instead of waiting, so the caller has to try again later.
// On success the transfer and the board buffer are in no queue and belong to the caller, which
// must queue them or give them back.
IOReturn com_velnor_kdt_VideoOutputDriver::reserveTransferGated(const VideoBuffer* frame, bool* starving,
                                                                FrameReservation* reservation)
{
    if (!m_engine) {
        return kIOReturnNotReady;
    }
    reservation->mode = m_bufferVideoMode;
    const IOReturn result = checkVideoBuffer(frame, reservation->mode);
    if (result != kIOReturnSuccess) {
        return result;
    }
    // Asked before this frame is queued, so the answer does not count it. When the engine or the
    // frame is refused above, the caller's flag is left unwritten.
    if (starving) {
        *starving = m_engine->isVideoStarvingSDK();
    }
    reservation->transfer = m_freeTransferQueue->remove();
    if (!reservation->transfer) {
        return kIOReturnNoResources;
    }
    // Both or neither: without a board buffer the transfer goes straight back, or the pool would
    // shrink by one with each such refusal.
    reservation->boardBuffer = m_prepareQueue->remove();
    if (!reservation->boardBuffer) {
        returnTransferResourcesGated(reservation->transfer);
        return kIOReturnNoResources;
    }
    return kIOReturnSuccess;
}

// The transfer gives back the board buffer it was set up with, or that it was reserved with.
void com_velnor_kdt_VideoOutputDriver::returnTransferResourcesGated(com_velnor_kdt_TransferBuffer* transfer)
{
    transfer->giveBack(m_freeTransferQueue, m_prepareQueue);
}

IOReturn com_velnor_kdt_VideoOutputDriver::addTransferToActiveQueueGated(com_velnor_kdt_TransferBuffer* transfer)
{
    // Checked again because the gate was open during the set-up, and the engine may have been
    // dropped or begun to stop since the reservation.
    if (!m_engine || m_engine->isStopping()) {
        // Its copy has started; the client hears of the refusal instead of its completion.
        transfer->refuse();
        return kIOReturnNotPermitted;
    }
    m_activeTransferQueue->add(transfer);
    setNumberOfPreparedBuffers();
    return kIOReturnSuccess;
}

void com_velnor_kdt_VideoOutputDriver::setNumberOfPreparedBuffers()
{
    // The board's count mirrors the length of the active queue, so this has to follow each add or
    // remove on it.
    m_controller->setNumberOfPreparedBuffers(m_activeTransferQueue->getSize());
}

IOReturn com_velnor_kdt_VideoOutputDriver::playBuffer(const VideoBuffer* frame)
{
    return runGated([&] { return playBufferGated(frame); });
}

IOReturn com_velnor_kdt_VideoOutputDriver::finishTransferGated(com_velnor_kdt_TransferBuffer* transfer,
                                                               const VideoBuffer* playFrame)
{
    // A copy, not a reference: during the wait the transfer may be taken back and set up for
    // another frame, and the lookup below must use the frame this call began with.
    const VideoBuffer frame = transfer->getVideoBuffer();
    // A wake-up that finds another state waits again; a non-zero answer from the wait ends it, and
    // the state is judged below.
    while (transfer->getTransferState() != kTransferStateTransferred) {
        if (transfer->waitForStateTransfered(kWaitMS) != 0) {
            break;
        }
    }
    // While this call slept, a stop may have taken the transfer back (and another frame may use it now).
    if (m_activeTransferQueue->find(frame) != transfer) {
        return kIOReturnBadArgument;
    }
    // A copy that timed out or failed still leaves the active queue here. The frame is then gone
    // for the client, which gets kIOReturnBadArgument.
    const bool transferred = transfer->getTransferState() == kTransferStateTransferred && !transfer->hasFailed();
    m_activeTransferQueue->remove(transfer);
    setNumberOfPreparedBuffers();
    // Taken off the transfer before giveBack(), which would otherwise return the buffer to the
    // prepare queue, where a new frame could overwrite the picture being played.
    LocalAddress* boardBuffer = playFrame && transferred ? transfer->takeLocalAddress() : nullptr;
    transfer->giveBack(m_freeTransferQueue, m_prepareQueue);
    // The engine may have been let go while this call slept.
    if (boardBuffer && m_engine) {
        m_engine->playBuffer(boardBuffer, playFrame, m_clock->getHardwareClockValue());
    } else if (boardBuffer) {
        // The transfer no longer holds this buffer, so it has to be returned here or the pool
        // would lose it.
        m_prepareQueue->add(boardBuffer);
    }
    return transferred ? kIOReturnSuccess : kIOReturnBadArgument;
}

IOReturn com_velnor_kdt_VideoOutputDriver::playBufferGated(const VideoBuffer* frame)
{
    com_velnor_kdt_TransferBuffer* transfer = m_activeTransferQueue->find(*frame);
    if (!transfer || !m_engine) {
        return kIOReturnBadArgument;
    }
    // Set before the wait opens the gate, so that releaseBufferGated() refuses the frame while
    // this call sleeps.
    transfer->setPendingPlay(true);
    return finishTransferGated(transfer, frame);
}

IOReturn com_velnor_kdt_VideoOutputDriver::releaseBuffer(const VideoBuffer* frame)
{
    return runGated([&] { return releaseBufferGated(frame); });
}

IOReturn com_velnor_kdt_VideoOutputDriver::releaseBufferGated(const VideoBuffer* frame)
{
    com_velnor_kdt_TransferBuffer* transfer = m_activeTransferQueue->find(*frame);
    // A frame that is not active, for instance one already played or released, counts as released,
    // so releasing twice is no error.
    if (!transfer) {
        return kIOReturnSuccess;
    }
    if (transfer->getPendingPlay()) {
        return kIOReturnBadArgument;
    }
    return finishTransferGated(transfer, nullptr);
}

// Drains in three stages: active transfers, play buffers, then transfers still held by their DMA.
// A wait that brings nothing back takes the remaining active transfers by force, or has the engine
// empty its play queue. In the last stage, with seven transfers and five free, it waits for the
// other two and gives up on the first wait that fails. The waits open the gate, so other calls may
// run in between.
void com_velnor_kdt_VideoOutputDriver::waitForQueueCompletionGated()
{
    while (m_activeTransferQueue->getSize() > 0) {
        if (!m_freeTransferQueue->waitForNextItem()) {
            while (com_velnor_kdt_TransferBuffer* transfer = m_activeTransferQueue->remove()) {
                setNumberOfPreparedBuffers();
                transfer->giveBack(m_freeTransferQueue, m_prepareQueue);
            }
        }
    }
    while (m_activePlayQueue->getSize() > 0) {
        if (!m_freePlayQueue->waitForNextItem() && m_engine) {
            m_engine->emptyActivePlayQueue();
        }
    }
    // Transfers given back while their DMA ran come home when it replies.
    while (m_freeTransferQueue->getSize() < int32_t(m_transferBufferCount) && m_freeTransferQueue->waitForNextItem()) {
    }
}

// Null means there is no engine and nothing was counted, so leaveEngineGated() must follow only a
// non-null answer, exactly once.
com_velnor_kdt_PlayEngine* com_velnor_kdt_VideoOutputDriver::enterEngineGated()
{
    if (m_engine) {
        m_engineCalls++;
    }
    return m_engine;
}

void com_velnor_kdt_VideoOutputDriver::leaveEngineGated()
{
    // Only the last call to leave wakes the sleeper in dropEngineGated(), which sleeps on this
    // same address. With two calls inside, the first takes the count to 1 silently and the second
    // to 0 with a wake-up.
    if (--m_engineCalls == 0) {
        m_gate->commandWakeup(&m_engineCalls);
    }
}

// No new call finds the engine; the calls inside wake with an error and leave before it is released.
void com_velnor_kdt_VideoOutputDriver::dropEngineGated()
{
    com_velnor_kdt_PlayEngine* engine = m_engine;
    if (!engine) {
        return;
    }
    m_engine = nullptr;
    // Has to come before the sleep: calls waiting inside the engine would otherwise not leave, and
    // the count would not fall.
    engine->abortWaiters();
    // commandSleep() opens the gate, which lets leaveEngineGated() run. The count is tested again
    // after each wake-up, since waking alone does not prove that it is 0.
    while (m_engineCalls > 0) {
        m_gate->commandSleep(&m_engineCalls, THREAD_UNINT);
    }
    engine->release();
}

// Does nothing without an engine. The call is counted because stopping may sleep, and the engine
// could be dropped during that sleep.
void com_velnor_kdt_VideoOutputDriver::stopEngineGated()
{
    if (com_velnor_kdt_PlayEngine* engine = enterEngineGated()) {
        engine->stopSDK();
        leaveEngineGated();
    }
}

// The engine stops while the access is still held, and the owner is cleared before the release so
// that the next taker's ownership is not wiped. The engine is kept for a later mode of the same
// kind.
void com_velnor_kdt_VideoOutputDriver::releaseExclussiveAccessGated()
{
    stopEngineGated();
    m_videoOwner = nullptr;
    m_videoAccess->release(this);
}

void com_velnor_kdt_VideoOutputDriver::releaseExclussiveAccess()
{
    // Lets the queued frames finish or be taken back before the engine is stopped in the next
    // pass.
    runGated([this] { waitForQueueCompletionGated(); });
    runGated([this] { releaseExclussiveAccessGated(); });
}

IOReturn com_velnor_kdt_VideoOutputDriver::getClockSDK(uint32_t* clock, uint32_t* ticksPerFrame)
{
    // One atomic load, so the gate is not needed and a concurrent mode change cannot mix two
    // standards in the answer.
    const VideoStandardEnum standard = m_bufferVideoMode.load().standard;
    if (standard >= kNumberOfVideoStandards) {
        return kIOReturnNotReady;
    }
    const ResolutionInfo* row = GetResolutionInformation(standard);
    // A vsync comes once per field. At 1000 ticks per vsync an interlaced or segmented standard
    // gives 2000 ticks per frame, a progressive one 1000.
    const uint32_t fieldsPerFrame = row->isInterlaced || row->isSegmentedFrame ? 2 : 1;
    *ticksPerFrame = m_clock->getHardwareClocksPerVsync(standard) * fieldsPerFrame;
    *clock = m_clock->getHardwareClockValue();
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_VideoOutputDriver::playAtSDK(uint32_t startClock, bool video, bool audio)
{
    return runGated([&] {
        if (m_engine) {
            m_engine->playAtSDK(startClock, video, audio);
        }
    });
}

IOReturn com_velnor_kdt_VideoOutputDriver::stopSDK()
{
    return runGated([this] { stopEngineGated(); });
}

IOReturn com_velnor_kdt_VideoOutputDriver::addVideoFrameSDK(const VideoBuffer* frame, bool* starving, task_t task)
{
    return queueFrame(frame, starving, task);
}

// A block of 65,536 samples or more does not fit the read engine's 16-bit length.
IOReturn com_velnor_kdt_VideoOutputDriver::addAudioSamplesSDK(uint64_t clientAddress, uint32_t sampleFrames,
                                                              bool* starving, task_t task)
{
    // One look holds the engine for the whole call, so that it cannot go while the block is read.
    com_velnor_kdt_PlayEngine* engine = nullptr;
    runGated([&] { engine = enterEngineGated(); });
    if (!engine) {
        return kIOReturnNotReady;
    }
    // Multiplied in 64 bits: 2,147,483,648 sample frames of two channels would wrap to 0 in 32 and
    // pass. With two channels 32,767 frames make 65,534 samples and fit, while 32,768 make 65,536
    // and are refused.
    const uint64_t samples = uint64_t(sampleFrames) * getNumberOfAudioChannelsSDK();
    IOReturn result = kIOReturnBadArgument;
    if (sampleFrames != 0 && sampleFrames <= getMaxNumberOfAudioSamplesSDK() && samples < kAudioSampleFieldLimit) {
        // Runs outside the gate; only the count taken above keeps the engine alive here.
        result = engine->addAudioSamplesSDK(clientAddress, sampleFrames, starving, task);
    }
    // A refused block must reach this too, which is why the check above sets a result instead of
    // returning. A missed leave would make dropEngineGated() sleep forever.
    runGated([this] { leaveEngineGated(); });
    return result;
}

IOReturn com_velnor_kdt_VideoOutputDriver::getNumberOfQueuedVideoFramesSDK(uint32_t* count)
{
    // Counts all active transfers, also those whose copy is still running.
    return runGated([&] { *count = uint32_t(m_activeTransferQueue->getSize()); });
}

IOReturn com_velnor_kdt_VideoOutputDriver::getNumberOfQueuedAudioSamplesSDK(uint32_t* count)
{
    return runGated([&] { *count = m_engine ? m_engine->getQueuedAudioSamples() : 0; });
}

uint32_t com_velnor_kdt_VideoOutputDriver::getMaxNumberOfVideoFramesSDK()
{
    return m_transferBufferCount;
}

uint32_t com_velnor_kdt_VideoOutputDriver::getMaxNumberOfAudioSamplesSDK()
{
    // Derived from the device, not from the engine, so it can be asked before a mode is set.
    return com_velnor_kdt_PlayEngineSDK::audioRingCapacity(m_nub);
}

uint32_t com_velnor_kdt_VideoOutputDriver::getNumberOfAudioChannelsSDK()
{
    AudioOutputInterface* audioOutput = m_nub->getAudioOutputInterfacePointer();
    const int channels = audioOutput ? audioOutput->getNumberOfChannels() : 0;
    // A missing audio output or a negative count becomes 0, which the unsigned conversion would
    // otherwise turn into a huge number.
    return channels > 0 ? uint32_t(channels) : 0;
}

// Takes only the board's token; the owning task is recorded separately through setAudioOwner().
bool com_velnor_kdt_VideoOutputDriver::takeAudioExclusiveAccess()
{
    if (!m_audioAccess->take(this)) {
        IOLog("%s: Failed to get audio exclussive access.\n", getName());
        return false;
    }
    return true;
}

bool com_velnor_kdt_VideoOutputDriver::releaseAudioExclusiveAccess()
{
    if (runGated([this] { return releaseAudioGated(); }) != kIOReturnSuccess) {
        IOLog("%s: Failed to release audio exclussive access.\n", getName());
        return false;
    }
    return true;
}

// One gated action: a task that takes the token the moment it is free sets its ownership after this clearing,
// never before it. The owner is cleared first so that a taker on this very thread keeps it too.
IOReturn com_velnor_kdt_VideoOutputDriver::releaseAudioGated()
{
    const task_t owner = m_audioOwner;
    m_audioOwner = nullptr;
    if (!m_audioAccess->release(this)) {
        // The release was refused, so the owner is put back. Within one gated pass, isOwner() on
        // another thread cannot see the gap.
        m_audioOwner = owner;
        return kIOReturnNotPermitted;
    }
    return kIOReturnSuccess;
}

void com_velnor_kdt_VideoOutputDriver::setVideoOwner(task_t task)
{
    runGated([&] { m_videoOwner = task; });
}

void com_velnor_kdt_VideoOutputDriver::setAudioOwner(task_t task)
{
    runGated([&] { m_audioOwner = task; });
}

bool com_velnor_kdt_VideoOutputDriver::isVideoOwner(task_t task)
{
    return isOwner(m_videoOwner, task);
}

bool com_velnor_kdt_VideoOutputDriver::isAudioOwner(task_t task)
{
    return isOwner(m_audioOwner, task);
}

// The holder comes by reference so that it is read inside the gate; by value it would be read
// before the gate is entered. A null holder matches no task, not even a null one.
bool com_velnor_kdt_VideoOutputDriver::isOwner(const task_t& holder, task_t task)
{
    bool owns = false;
    runGated([&] { owns = holder && holder == task; });
    return owns;
}
