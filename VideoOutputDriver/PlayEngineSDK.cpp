// The play engine of the playback SDK: its schedule of frames, its audio ring and its frame clock.
#include "PlayEngineSDK.h"

#include <IOKit/IOLib.h>

#include "TransferAudioBufferSDK.h"
#include "TransferBuffer.h"

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_VideoOutput;

OSDefineMetaClassAndStructors(com_velnor_kdt_PlayEngineSDK, com_velnor_kdt_PlayEngine)

namespace {

constexpr uint32_t kRingAlignment = 128;
constexpr uint32_t kSampleFramesPerBlock = 512;

}  // namespace

uint32_t com_velnor_kdt_PlayEngineSDK::audioRingCapacity(com_velnor_kdt_VideoOutputDevice* nub)
{
    AudioOutputInterface* audioOutput = nub->getAudioOutputInterfacePointer();
    MemoryManagerInterface* memory = nub->getMemoryManagerInterface();
    const int channels = audioOutput ? audioOutput->getNumberOfChannels() : 0;
    if (channels <= 0 || !memory) {
        return 0;
    }
    const int32_t ringBytes =
        int32_t(memory->getAudioPlaybackBufferCount()) * int32_t(memory->getAudioPlaybackBufferSize());
    return ringBytes > 0 ? uint32_t(ringBytes / 4) / uint32_t(channels) : 0;
}

bool com_velnor_kdt_PlayEngineSDK::init(com_velnor_kdt_TransferBufferQueue* activeTransferQueue,
                                        com_velnor_kdt_BlockingTransferBufferQueue* freeTransferQueue,
                                        com_velnor_kdt_PlayBufferQueue* activePlayQueue,
                                        com_velnor_kdt_BlockingPlayBufferQueue* freePlayQueue,
                                        com_velnor_kdt_LocalAddressQueue* prepareQueue,
                                        com_velnor_kdt_LocalAddressQueue* mainQueue,
                                        com_velnor_kdt_LocalAddressQueue* secondaryQueue,
                                        com_velnor_kdt_VideoOutputDevice* nub, IOWorkLoop* workLoop,
                                        IOService* driver)
{
    m_audioRegistered = false;
    m_blocks = nullptr;
    m_blockCount = 0;
    m_freeAudioQueue = nullptr;
    m_activeAudioQueue = nullptr;
    if (!com_velnor_kdt_PlayEngine::init(activeTransferQueue, freeTransferQueue, activePlayQueue, freePlayQueue,
                                         prepareQueue, mainQueue, secondaryQueue, nub, workLoop, driver)) {
        return false;
    }
    m_playVideo = m_playAudio = m_videoStarving = m_frameDropped = m_frameLate = m_audioStarving = m_audioBroke =
        m_stopping = m_startPending = m_audioStarted = false;
    m_startClock = 0;
    m_nextMainSlot = 0;
    m_nextSecondarySlot = 0;
    m_audioStartVsync = 0;
    m_pipeline[0] = m_pipeline[1] = m_pipeline[2] = nullptr;
    m_audioOutput = nub->getAudioOutputInterfacePointer();
    m_audioReadDMA = nub->getAudioReadDMAInterfacePointer();
    m_memoryManager = nub->getMemoryManagerInterface();
    m_gpdma = nub->getGeneralPurposeDMAInterface();
    if (!m_memoryManager || !m_gpdma || !initAudio()) {
        cleanUp();
        return false;
    }
    return true;
}

// Without an audio output (or its read DMA) the ring has no capacity and no blocks: video plays as usual.
bool com_velnor_kdt_PlayEngineSDK::initAudio()
{
    m_ringCapacity = m_audioReadDMA ? audioRingCapacity(m_nub) : 0;
    m_channelCount = m_ringCapacity ? uint32_t(m_audioOutput->getNumberOfChannels()) : 0;
    m_ringStart = m_memoryManager->getAudioPlaybackBuffer(0);
    m_ringEnd = m_ringStart + m_memoryManager->getAudioPlaybackBufferSize() *
                                  m_memoryManager->getAudioPlaybackBufferCount();
    m_writePosition = m_ringStart;
    m_ringBytesInUse = 0;
    m_queuedSamples = 0;
    if (!m_audioWait.init(this, m_workLoop, &timeoutAudioHandler)) {
        return false;
    }
    m_activeAudioQueue = OSTypeAlloc(com_velnor_kdt_TransferAudioBufferQueueSDK);
    m_freeAudioQueue = OSTypeAlloc(com_velnor_kdt_BlockingTransferAudioBufferQueueSDK);
    if (!m_activeAudioQueue || !m_freeAudioQueue) {
        IOLog("PlayEngineSDK::init - Could not allocate the free transfer buffer queue.\n");
        return false;
    }
    if (!m_activeAudioQueue->init() || !m_freeAudioQueue->init(m_workLoop)) {
        IOLog("PlayEngineSDK::init - Could not init the free transfer buffer queue.\n");
        return false;
    }
    const uint32_t blocks = m_ringCapacity ? m_ringCapacity / kSampleFramesPerBlock + 1 : 0;
    m_blocks = new (std::nothrow) Block*[blocks]();
    m_blockCount = m_blocks ? blocks : 0;
    for (uint32_t i = 0; i < m_blockCount; i++) {
        m_blocks[i] = OSTypeAlloc(Block);
        if (!m_blocks[i]) {
            IOLog("PlayEngineSDK::init - Could not alloc a free transfer buffer.\n");
            return false;
        }
        if (!m_blocks[i]->init(m_workLoop, m_gpdma, m_driver)) {
            IOLog("PlayEngineSDK::init - Could not init a free transfer buffer.\n");
            return false;
        }
        m_freeAudioQueue->add(m_blocks[i]);
    }
    if (m_ringCapacity) {
        m_audioRedirect.set(this, &com_velnor_kdt_PlayEngineSDK::handleARDMAInterrupt);
        m_audioReadDMA->registerInterruptCallback(&m_audioRedirect, kInterruptTypeSecondary);
        m_audioRegistered = true;
    }
    return true;
}

void com_velnor_kdt_PlayEngineSDK::cleanUp()
{
    if (m_audioRegistered) {
        m_audioRedirect.clear();
        m_audioReadDMA->unregisterInterruptCallback(&m_audioRedirect, kInterruptTypeSecondary);
        m_audioRegistered = false;
    }
    m_audioWait.cleanUp();
    for (uint32_t i = 0; i < m_blockCount; i++) {
        if (m_blocks[i]) {
            m_blocks[i]->cancelReturn();
            m_blocks[i]->release();
        }
    }
    delete[] m_blocks;
    m_blocks = nullptr;
    m_blockCount = 0;
    m_pipeline[0] = m_pipeline[1] = m_pipeline[2] = nullptr;
    OSSafeReleaseNULL(m_activeAudioQueue);
    OSSafeReleaseNULL(m_freeAudioQueue);
    com_velnor_kdt_PlayEngine::cleanUp();
}

void com_velnor_kdt_PlayEngineSDK::abortWaiters()
{
    com_velnor_kdt_PlayEngine::abortWaiters();
    m_audioWait.wakeAll(&m_queuedSamples);
}

bool com_velnor_kdt_PlayEngineSDK::vsyncShouldBeEven(ProcessMethod method)
{
    return method == kProcessBufferInterlaced || method == kProcessBufferThreeFields;
}

ProcessStep com_velnor_kdt_PlayEngineSDK::processSteps(ProcessMethod method) const
{
    if (method == kProcessBufferProgressive) {
        return {0, 1, 0, 3};
    }
    const uint32_t fields = numberOfVysncsToPlay(method);
    return {2, 3, fields, 4 + fields};
}

bool com_velnor_kdt_PlayEngineSDK::playAtSDK(uint32_t startClock, bool video, bool audio)
{
    if (m_playVideo || m_playAudio) {
        return false;
    }
    m_startClock = startClock ? startClock : m_clock->getHardwareClockValue();
    m_ticksPerFrame = m_clock->getHardwareClocksPerVsync(m_bufferMode.standard);
    if (m_bufferRow.isInterlaced || m_bufferRow.isSegmentedFrame) {
        m_ticksPerFrame *= 2;
    }
    m_audioStartVsync = 0;
    m_audioStarted = false;
    m_playVideo = video;
    m_playAudio = audio && m_ringCapacity != 0;
    m_nextFrameNumber = 0;
    ProcessMethod main;
    ProcessMethod secondary;
    chooseProcessMethods(0, &main, &secondary);
    m_mainOneVsyncPerFrame = numberOfVysncsToPlay(main) == 1;
    if (m_playAudio) {
        m_audioOutput->unMuteAllChannels();
    }
    m_startPending = m_playVideo || m_playAudio;
    determineStartVsyncs(m_startClock);
    return true;
}

void com_velnor_kdt_PlayEngineSDK::determineStartVsyncs(uint32_t clock)
{
    ProcessMethod main;
    ProcessMethod secondary;
    chooseProcessMethods(m_nextFrameNumber, &main, &secondary);
    determineSlots(clock, main, secondary, &m_nextMainSlot, &m_nextSecondarySlot);
}

void com_velnor_kdt_PlayEngineSDK::sendFrameClock(uint32_t now)
{
    if (m_frameClockDeadline > now) {
        return;
    }
    m_driver->messageClients(kVideoOutputFrameClockMessage);
    const uint32_t next = now + m_ticksPerFrame;
    m_frameClockDeadline = next - (next % m_ticksPerFrame);
}

void com_velnor_kdt_PlayEngineSDK::handleClockInterrupt()
{
    if (!m_playVideo && !m_playAudio) {
        return;
    }
    const uint32_t now = m_clock->getHardwareClockValue();
    const uint32_t vsync = now / m_mainTicksPerVsync;
    if (m_startPending && !startWhenReady(now, vsync)) {
        outputPass(now);
        return;
    }
    sendFrameClock(now);
    if (m_nextMainSlot + 1 < int32_t(vsync)) {
        m_videoStarving = true;
        // Once the play showed a frame, the output shows it again until the next comes. The flag clears as that
        // frame is taken, often while the client waits for room to queue one, so the client would never hear of
        // it: it is kept until its next frame. Before the first frame the start only moves.
        m_frameLate = m_frameLate || m_nextFrameNumber != 0;
        determineStartVsyncs(now);
    }
    startAudio(vsync);
    takeNextFrame(vsync);
    outputPass(now);
}

// A play starts on its start slot, or on the first vertical sync after it by which every frame and block queued
// for it is on the board: one still being copied when its slot came would be late at the output (the frame before
// shown again, the sound broken) and end the play. A start asked for too late to be kept starts at once. The frame
// clock and the sound start with the first frame, so the client's count of frame periods and the sound stay in
// step with the pictures. A play asked for with nothing queued starts on its slot: its client feeds it by the
// frame clock, which would otherwise never come.
bool com_velnor_kdt_PlayEngineSDK::startWhenReady(uint32_t now, uint32_t vsync)
{
    if (int32_t(vsync) < m_nextMainSlot || !queuedWorkIsOnBoard()) {
        return false;
    }
    if (m_nextMainSlot + 1 < int32_t(vsync)) {
        determineStartVsyncs(now);
    }
    m_startPending = false;
    m_startClock = uint32_t(m_nextMainSlot) * m_mainTicksPerVsync;
    const uint32_t d = m_startClock - 1 + m_ticksPerFrame;
    m_frameClockDeadline = d - (d % m_ticksPerFrame);
    return true;
}

bool com_velnor_kdt_PlayEngineSDK::queuedWorkIsOnBoard()
{
    for (com_velnor_kdt_TransferBuffer* transfer = m_activeTransferQueue->getHead(); transfer;
         transfer = m_activeTransferQueue->getNext(transfer)) {
        if (transfer->getTransferState() != kTransferStateTransferred) {
            return false;
        }
    }
    for (Block* block = m_activeAudioQueue->getHead(); block; block = m_activeAudioQueue->getNext(block)) {
        if (block->getTransferState() != kTransferStateTransferred) {
            return false;
        }
    }
    return true;
}

void com_velnor_kdt_PlayEngineSDK::startAudio(uint32_t vsync)
{
    if (!m_playAudio) {
        retireTransferredBlocks();
        return;
    }
    if (!m_audioStarted || (m_audioStarving && m_audioStartVsync == 0)) {
        m_audioStartVsync = uint32_t(m_nextMainSlot) + 1 + (m_mainOneVsyncPerFrame ? 0 : 2);
        m_audioStarted = true;
    }
    // A clock interrupt served late may skip the start's vertical sync: audio then starts at the next one rather
    // than never (the ring would stay full and the client's next block would wait for good).
    if (m_audioStartVsync != 0 && int32_t(vsync - m_audioStartVsync) >= 0) {
        handleARDMAInterrupt();
        m_audioStartVsync = 0;
    }
}

// At most one frame per tick, and only once its slot has come and its pixels are on the board. A frame whose
// copy failed is dropped rather than played from whatever the board buffer held.
void com_velnor_kdt_PlayEngineSDK::takeNextFrame(uint32_t vsync)
{
    com_velnor_kdt_TransferBuffer* transfer = m_activeTransferQueue->getHead();
    if (m_nextMainSlot > int32_t(vsync) || !transfer ||
        transfer->getTransferState() != kTransferStateTransferred || m_freePlayQueue->getSize() == 0) {
        return;
    }
    m_activeTransferQueue->remove(transfer);
    const VideoBuffer frame = transfer->getVideoBuffer();
    LocalAddress* hdBuffer = transfer->takeLocalAddress();
    const bool failed = transfer->hasFailed();
    transfer->giveBack(m_freeTransferQueue, m_prepareQueue);
    if (failed) {
        m_prepareQueue->add(hdBuffer);
        m_frameDropped = true;
        return;
    }
    m_videoStarving = false;
    ProcessMethod main;
    ProcessMethod secondary;
    chooseProcessMethods(frame.frameNumber, &main, &secondary);
    m_nextFrameNumber = frame.frameNumber + 1;
    if (m_playVideo) {
        com_velnor_kdt_PlayBuffer* playBuffer = m_freePlayQueue->remove();
        fillPlayBuffer(playBuffer, frame, hdBuffer);
        playBuffer->mainProcessInfo.playAtVsync = uint32_t(m_nextMainSlot);
        playBuffer->secondaryProcessInfo.playAtVsync = uint32_t(m_nextSecondarySlot);
        m_activePlayQueue->add(playBuffer);
    } else {
        m_prepareQueue->add(hdBuffer);
    }
    m_nextMainSlot += int32_t(numberOfVysncsToPlay(main));
    m_nextSecondarySlot += int32_t(numberOfVysncsToPlay(secondary));
}

bool com_velnor_kdt_PlayEngineSDK::isVideoStarvingSDK()
{
    const bool starving = m_videoStarving || m_frameDropped || m_frameLate;
    m_frameDropped = false;
    m_frameLate = false;
    return starving;
}

void com_velnor_kdt_PlayEngineSDK::frameMissedItsSync(com_velnor_kdt_PlayBuffer* playBuffer)
{
    playBuffer->mainProcessInfo.state = kProcessDone;
    playBuffer->secondaryProcessInfo.state = kProcessDone;
    m_frameDropped = true;
    IOLog("PlayEngineSDK: frame %u dropped: its clock interrupt came after the vertical sync of its first field.\n",
          playBuffer->frame.frameNumber);
}

void com_velnor_kdt_PlayEngineSDK::stopSDK()
{
    m_stopping = true;
    stopVideo();
    stopAudio();
    if (m_playAudio) {
        m_audioOutput->muteAllChannels();
    }
    m_playVideo = m_playAudio = m_videoStarving = m_frameDropped = m_frameLate = m_audioStarving = m_audioBroke =
        m_startPending = m_audioStarted = false;
    m_audioStartVsync = 0;
    m_writePosition = m_ringStart;
    m_stopping = false;
}

void com_velnor_kdt_PlayEngineSDK::stopVideo()
{
    while (com_velnor_kdt_TransferBuffer* transfer = m_activeTransferQueue->remove()) {
        if (transfer->getTransferState() == kTransferStatePrepared) {
            transfer->transferCompleted(false);
        }
        transfer->giveBack(m_freeTransferQueue, m_prepareQueue);
    }
    com_velnor_kdt_PlayBuffer* next = nullptr;
    for (com_velnor_kdt_PlayBuffer* playBuffer = m_activePlayQueue->getHead(); playBuffer; playBuffer = next) {
        next = m_activePlayQueue->getNext(playBuffer);
        const uint32_t main = playBuffer->mainProcessInfo.state;
        const uint32_t secondary = playBuffer->secondaryProcessInfo.state;
        if ((main == kProcessWaiting || main == kProcessScaled) &&
            (secondary == kProcessWaiting || secondary == kProcessScaled)) {
            releaseBuffer(playBuffer);
        }
    }
    while (m_activePlayQueue->getSize() > 0) {
        if (!m_freePlayQueue->waitForNextItem()) {
            emptyActivePlayQueue();
        }
    }
}

void com_velnor_kdt_PlayEngineSDK::timeoutAudioHandler(OSObject* owner, IOTimerEventSource*)
{
    auto* engine = static_cast<com_velnor_kdt_PlayEngineSDK*>(owner);
    engine->m_audioWait.fired(&engine->m_queuedSamples);
}

// A block that does not fit before the ring's end goes to its start; the tail it skips stays taken until the
// block is played, so that the next blocks cannot overrun one that is still waiting.
com_velnor_kdt_PlayEngineSDK::Placement com_velnor_kdt_PlayEngineSDK::place(uint32_t bytes) const
{
    const uint32_t rounded = (bytes + kRingAlignment - 1) & ~(kRingAlignment - 1);
    if (m_writePosition + bytes > m_ringEnd) {
        return {m_ringStart, m_ringEnd - m_writePosition + rounded};
    }
    return {m_writePosition, rounded};
}

IOReturn com_velnor_kdt_PlayEngineSDK::waitForAvailableSamplesGated(uint32_t bytes, Placement* placement,
                                                                    Block** block)
{
    const uint32_t ringBytes = m_ringEnd - m_ringStart;
    for (*placement = place(bytes); m_ringBytesInUse + placement->ringBytes > ringBytes; *placement = place(bytes)) {
        if (m_aborted) {
            return kIOReturnAborted;
        }
        if (m_audioWait.sleep(&m_queuedSamples, kWaitMS) != 0) {
            return 1;
        }
    }
    *block = m_freeAudioQueue->remove();
    return *block ? kIOReturnSuccess : kIOReturnNoMemory;
}

IOReturn com_velnor_kdt_PlayEngineSDK::addAudioSamplesSDK(uint64_t address, uint32_t sampleFrames, bool* starving,
                                                          task_t task)
{
    if (m_ringCapacity == 0) {
        return kIOReturnBadArgument;
    }
    uint32_t bytes = sampleFrames * m_channelCount * 4;
    Placement placement = {};
    Block* block = nullptr;
    IOCommandGate* gate = m_audioWait.gate();
    IOReturn result = gate->runInGate([&] { return waitForAvailableSamplesGated(bytes, &placement, &block); });
    if (result != kIOReturnSuccess) {
        return result;
    }
    result = block->setupTransfer(address, sampleFrames, placement.boardAddress, bytes, task);
    block->setRingBytes(placement.ringBytes);
    if (result != kIOReturnSuccess) {
        gate->runInGate([&] { returnAudioTransferBufferToFreeAudioQueueGated(block); });
        return result;
    }
    return gate->runInGate([&] {
        if (m_aborted) {
            returnAudioTransferBufferToFreeAudioQueueGated(block);
            return kIOReturnAborted;
        }
        addAudioTransferBufferToActiveAudioQueueGated(block, starving);
        return kIOReturnSuccess;
    });
}

void com_velnor_kdt_PlayEngineSDK::addAudioTransferBufferToActiveAudioQueueGated(Block* block, bool* starving)
{
    if (m_stopping) {
        returnAudioTransferBufferToFreeAudioQueueGated(block);
        return;
    }
    *starving = m_audioStarving || m_audioBroke;
    m_audioBroke = false;
    m_activeAudioQueue->add(block);
    m_queuedSamples += block->getAudioSampleCount();
    m_ringBytesInUse += block->getRingBytes();
    uint32_t address = 0;
    uint32_t bytes = 0;
    block->getChunkInfo(&address, &bytes);
    m_writePosition = address + ((bytes + kRingAlignment - 1) & ~(kRingAlignment - 1));
    if (m_writePosition >= m_ringEnd) {
        m_writePosition = m_ringStart;
    }
}

void com_velnor_kdt_PlayEngineSDK::returnAudioTransferBufferToFreeAudioQueueGated(Block* block)
{
    block->giveBack(m_freeAudioQueue);
}

void com_velnor_kdt_PlayEngineSDK::retireBlock(Block* block)
{
    m_queuedSamples -= block->getAudioSampleCount();
    m_ringBytesInUse -= block->getRingBytes();
    block->giveBack(m_freeAudioQueue);
    m_audioWait.satisfied(&m_queuedSamples);
}

void com_velnor_kdt_PlayEngineSDK::retireTransferredBlocks()
{
    for (Block* block = m_activeAudioQueue->getHead();
         block && block->getTransferState() == kTransferStateTransferred; block = m_activeAudioQueue->getHead()) {
        m_activeAudioQueue->remove(block);
        retireBlock(block);
    }
}

// A block whose copy failed is never played: its place in the ring holds other bytes. It is retired as if
// played, and the next block follows at once.
com_velnor_kdt_PlayEngineSDK::Block* com_velnor_kdt_PlayEngineSDK::nextBlockToPlay()
{
    Block* head = m_activeAudioQueue->getHead();
    while (head && head->getTransferState() == kTransferStateTransferred && head->hasFailed()) {
        m_activeAudioQueue->remove(head);
        retireBlock(head);
        m_audioBroke = true;
        head = m_activeAudioQueue->getHead();
    }
    return head;
}

void com_velnor_kdt_PlayEngineSDK::handleARDMAInterrupt()
{
    if (m_pipeline[2]) {
        retireBlock(m_pipeline[2]);
    }
    m_pipeline[2] = m_pipeline[1];
    m_pipeline[1] = m_pipeline[0];
    m_pipeline[0] = nullptr;

    Block* head = nextBlockToPlay();
    if (!head || head->getTransferState() != kTransferStateTransferred) {
        m_audioStarving = true;
        // With a block playing and none to follow it, the sound breaks off after it; the flag clears as the next
        // block is sent, which may be before the client queues one, so the break is kept for its next block.
        m_audioBroke = m_audioBroke || m_pipeline[1] != nullptr;
        return;
    }
    m_audioStarving = false;
    uint32_t address = 0;
    uint32_t bytes = 0;
    head->getChunkInfo(&address, &bytes);
    if (bytes == 0) {
        return;
    }
    m_audioReadDMA->sendReadCommand(address, bytes / 4, true);
    head->clearChunkInfo();
    m_activeAudioQueue->remove(head);
    m_pipeline[0] = head;
}

void com_velnor_kdt_PlayEngineSDK::stopAudio()
{
    while (Block* block = m_activeAudioQueue->remove()) {
        if (block->getTransferState() == kTransferStatePrepared) {
            block->transferCompleted(false);
        }
        retireBlock(block);
    }
    while (m_queuedSamples != 0 && !m_aborted) {
        if (m_audioWait.sleep(&m_queuedSamples, kWaitMS) != 0) {
            break;
        }
    }
    for (Block*& block : m_pipeline) {
        if (block) {
            block->giveBack(m_freeAudioQueue);
            block = nullptr;
        }
    }
    m_queuedSamples = 0;
    m_ringBytesInUse = 0;
    // Blocks whose copy still runs come back when it ends; their ring space may be reused only then.
    while (m_freeAudioQueue->getSize() < int32_t(m_blockCount) && m_freeAudioQueue->waitForNextItem()) {
    }
}
