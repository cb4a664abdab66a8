// The playback engine: start, clipping into the ring, the block sender, the start rules and the read DMA.
#include "AudioOutputEngine.h"

#include <IOKit/IOInterruptEventSource.h>
#include <IOKit/IOLib.h>
#include <IOKit/IOWorkLoop.h>
#include <IOKit/audio/IOAudioStream.h>

#include <string.h>

#include <algorithm>

#include "AudioDevice.h"
#include "SampleConversion.h"

using namespace com_velnor_kdt_DriverHelpers;

OSDefineMetaClassAndStructors(com_velnor_kdt_AudioOutputEngine, IOAudioEngine)

namespace {

// The clip and the block sender count in this unit, while the ring's slots are sized from the
// board's buffer size through m_framesPerBlock. The two must agree, or the slot numbers derived
// here would not fall on slot boundaries.
constexpr UInt32 kBlockFrames = 512;
constexpr SInt32 kSoloStartSlot = 13;   // with this many blocks on their way, play without waiting for video
constexpr SInt32 kRetargetBlocks = 2;   // a discontinuity writes this far ahead of the read DMA
// The first loop stamp may come this much before a full ring time has passed, since interrupts
// arrive only once per block.
constexpr UInt32 kStampSlackMS = 5;
constexpr UInt32 kOutputTerminal = 0x300;

}  // namespace

// Gives the pointers that stop() and free() test a defined value, so an engine whose hardware
// setup never ran or ended early can still be torn down. Without either lock the engine is
// refused.
bool com_velnor_kdt_AudioOutputEngine::init(OSDictionary*)
{
    if (!IOAudioEngine::init(nullptr)) {
        return false;
    }
    m_callbacks = new IntHandlerOutCallback(this);
    m_requestCallback = new VlnAudioOutputGpdmaCallback(this, false);
    m_silenceCallback = new VlnAudioOutputGpdmaCallback(this, true);
    m_clipLock = IOLockAlloc();
    m_readLock = IOSimpleLockAlloc();
    m_blocks = nullptr;
    m_clipSource = nullptr;
    m_registered = false;
    m_slots = m_channels = m_framesPerBlock = m_ringWords = 0;
    m_ringMilliseconds = 0;
    m_sendIndex = m_completionIndex = m_readIndex = m_playCounter = m_writePosition = 0;
    m_pendingFrames = 0;
    m_startTime = 0;
    m_firstReadInterrupt = m_playing = m_active = m_readStarted = m_firstBlockTransferred = false;
    m_timeStampTaken = false;
    m_waitingForVideo = m_startPending = true;
    m_sendOverride = m_expectedClipStart = m_lastClipStart = -1;
    return m_clipLock && m_readLock;
}

// Needs SetWorkingClasses() first, since the block count, block size and channel count all come
// from the device. The video callback is registered last, when the ring, the block records and the
// stream it depends on exist.
bool com_velnor_kdt_AudioOutputEngine::initHardware(IOService* provider)
{
    if (!IOAudioEngine::initHardware(provider)) {
        return false;
    }
    m_device->describeEngine(this, " Audio Output");
    const IOAudioSampleRate rate = {48000, 0};
    setSampleRate(&rate);
    m_handler.SetDevice(m_device);
    IOWorkLoop* loop = getWorkLoop();
    if (!loop) {
        return false;
    }
    // Carries work from the client's thread to the work loop: clipOutputSamples() signals it, and
    // sendBlocks() then runs on the loop.
    m_clipSource = IOInterruptEventSource::interruptEventSource(this, clipOutputSamplesInterruptHandler);
    if (!m_clipSource || loop->addEventSource(m_clipSource) != kIOReturnSuccess) {
        IOLog("%s: Could not add m_clipOutputSamplesInterruptPtr.\n", getName());
        return false;
    }
    m_clipSource->enable();
    MemoryManagerInterface* memory = m_device->memoryManager();
    const UInt32 blockBytes = memory->getAudioPlaybackBufferSize();
    // One board buffer is held back for silence. With 16 buffers, m_slots is 15: slots 0 to 14
    // carry the client's sound and index 15 is the silent one.
    m_slots = SInt32(memory->getAudioPlaybackBufferCount()) - 1;
    m_channels = m_device->audioOutput()->getNumberOfChannels();
    m_framesPerBlock = SInt32(blockBytes / m_channels / 4);
    m_ringWords = SInt32(m_slots * blockBytes / 4);
    // At 48 kHz a millisecond is 48 frames, so 15 slots of 512 frames give 7680 / 48 = 160 ms. The
    // read interrupt compares this with the time since the start.
    m_ringMilliseconds = UInt32(m_slots * m_framesPerBlock / 48);
    static const AudioHostRing::SlotMessages messages = {
        "VlnAudioOutputEngine::prepareBuffer(), ERROR : initSubRange\n",
        "VlnAudioOutputEngine::prepareBuffer(), ERROR %d: SubMemDescriptor prepare\n",
        "%s: Failed to set memory sub descriptor.\n"};
    if (m_slots <= 0 ||
        !m_ring.build(UInt32(m_slots) + 1, blockBytes, kIODirectionOut, *m_device->gpDma(), &messages, getName())) {
        return false;
    }
    // One record more than m_slots, because the silence block is addressed as m_blocks[m_slots].
    m_blocks = new (std::nothrow) BlockRecord[m_slots + 1];
    if (!m_blocks) {
        IOLog("%s: could not allocate local buffer array.\n", getName());
        IOAudioEngine::stop(provider);
        return false;
    }
    for (SInt32 i = 0; i <= m_slots; ++i) {
        m_blocks[i].address = memory->getAudioPlaybackBuffer(UInt32(i));
        m_blocks[i].filled = 0;
    }
    // The family sees the N slots; the slot after them stays silent for the silence block.
    IOAudioStream* stream = createNewAudioStream(kIOAudioStreamDirectionOutput, m_ring.bytes(),
                                                 UInt32(m_slots) * blockBytes);
    if (!stream) {
        return false;
    }
    addAudioStream(stream);
    // The engine holds its own reference after addAudioStream(), so the one from creation is given
    // up here.
    stream->release();
    setNumSampleFramesPerBuffer(UInt32(m_slots * m_framesPerBlock));
    setOutputSampleOffset(0);
    m_device->readDma()->enable(true);
    m_device->videoOutput()->registerStartOfVideoCallBack(startAudio, this);
    return true;
}

IOAudioStream* com_velnor_kdt_AudioOutputEngine::createNewAudioStream(IOAudioStreamDirection direction,
                                                                      void* buffer, UInt32 size)
{
    IOAudioStream* stream = CreateAudioRingStream(this, direction, buffer, size, m_channels);
    if (stream) {
        stream->setTerminalType(kOutputTerminal);
    }
    return stream;
}

void com_velnor_kdt_AudioOutputEngine::stop(IOService* provider)
{
    // The start-of-video callback must not reach an engine that is going away.
    if (m_blocks) {
        m_device->videoOutput()->registerStartOfVideoCallBack(nullptr, nullptr);
    }
    IOAudioEngine::stop(provider);
}

// The event source leaves its loop before the ring and block records go, because its handler uses
// both. The base class is freed last.
void com_velnor_kdt_AudioOutputEngine::free()
{
    if (m_clipSource) {
        m_clipSource->disable();
        // The board's loop may be gone first (a whole box terminated at once): it then no longer names a loop.
        if (IOWorkLoop* loop = m_clipSource->getWorkLoop()) {
            loop->removeEventSource(m_clipSource);
        }
        m_clipSource->release();
    }
    m_ring.release();
    delete[] m_blocks;
    delete m_callbacks;
    delete m_requestCallback;
    delete m_silenceCallback;
    if (m_clipLock) {
        IOLockFree(m_clipLock);
    }
    if (m_readLock) {
        IOSimpleLockFree(m_readLock);
    }
    IOAudioEngine::free();
}

// The board is only ever set to 48 kHz here, whatever rate is asked for. A null rate means that
// only the format changes, and the board is left alone.
IOReturn com_velnor_kdt_AudioOutputEngine::performFormatChange(IOAudioStream*, const IOAudioStreamFormat*,
                                                               const IOAudioSampleRate* rate)
{
    if (rate && m_device->audioOutput()->isAudioSamplingRateSupported(kAudioSamplingRate48kHz)) {
        m_device->audioOutput()->setAudioSamplingRate(kAudioSamplingRate48kHz);
    }
    return kIOReturnSuccess;
}

// Reports how far blocks have been copied to the board, not how far they have been played. Once
// slot 2 has finished, the index is 3 and the result is 3 * 512 = 1536 frames.
UInt32 com_velnor_kdt_AudioOutputEngine::getCurrentSampleFrame()
{
    return UInt32(m_framesPerBlock * m_completionIndex.load());
}

UInt64 com_velnor_kdt_AudioOutputEngine::uptimeNanoseconds() const
{
    uint64_t now = 0;
    uint64_t nanoseconds = 0;
    clock_get_uptime(&now);
    absolutetime_to_nanoseconds(now, &nanoseconds);
    return nanoseconds;
}

// Takes the exclusive token before touching any state, and gives it back if the silence block
// cannot be queued. Nothing is played yet: the first read waits for one of the start rules in
// queueBlock(), GPDMA_HandleSecondInt() or startAudio().
IOReturn com_velnor_kdt_AudioOutputEngine::performAudioEngineStart()
{
    ExclusiveAccessInterface* token = m_device->exclusiveAccess();
    if (!token || !token->take(this)) {
        IOLog("%s: Failed to get exclussive access.\n", getName());
        return kIOReturnExclusiveAccess;
    }
    bzero(m_ring.bytes(), m_ring.slotBytes());
    // Copied from a slot of its own: slot 0 may already hold the client's first block when the copy runs.
    if (!queueBlock(UInt32(m_slots), m_blocks[m_slots].address, m_silenceCallback)) {
        IOLog("%s::performAudioEngineStart: Cannot get request from GPDMA interface\n", getName());
        token->release(this);
        return kIOReturnInternalError;
    }
    m_sendIndex = m_completionIndex = m_readIndex = m_writePosition = m_playCounter = 0;
    // -1 stands for no clip so far, so the first clip after a start is not taken for a
    // discontinuity.
    m_lastClipStart = m_expectedClipStart = -1;
    IOLockLock(m_clipLock);
    m_sendOverride = -1;
    m_pendingFrames = 0;
    IOLockUnlock(m_clipLock);
    m_startPending = true;
    m_firstBlockTransferred = false;
    m_readStarted = false;
    m_device->unMuteAllChannels();
    // Marks left from an earlier run would make readLocked() play old board contents instead of
    // silence.
    for (SInt32 i = 0; i < m_slots; ++i) {
        m_blocks[i].filled = 0;
    }
    // Set before registering, so that the first interrupt already finds the callback set.
    m_handler.SetEngine(m_callbacks);
    m_device->readDma()->registerInterruptCallback(&m_handler, kInterruptTypePrimary);
    m_registered = true;
    m_firstReadInterrupt = true;
    m_waitingForVideo = true;
    m_active = true;
    m_timeStampTaken = false;
    m_startTime = uptimeNanoseconds();
    // Marks the start of the buffer without counting a loop. The stamps in
    // ARDMA_HandlePrimaryInt() count one each.
    takeTimeStamp(false);
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_AudioOutputEngine::performAudioEngineStop()
{
    if (m_device->exclusiveAccess()) {
        m_device->exclusiveAccess()->release(this);
    }
    // With these down, readLocked() issues no further read and sendBlocks() takes no further
    // block, so no new work is added ahead of the wait below.
    m_active = false;
    m_playing = false;
    m_handler.SetEngine(nullptr);
    if (m_registered) {
        m_registered = false;
        m_device->readDma()->unregisterInterruptCallback(&m_handler, kInterruptTypePrimary);
    }
    // A block still queued reads from the ring: it must end before anything may free the ring.
    m_ring.waitForTransfers(getCommandGate(), getName());
    return kIOReturnSuccess;
}

// Writes at m_writePosition, which runs on from clip to clip and need not equal firstSampleFrame.
// When the client jumps, the position is moved ahead of the read DMA and the sender is told the
// new slot through m_sendOverride.
IOReturn com_velnor_kdt_AudioOutputEngine::clipOutputSamples(const void* mixBuf, void* sampleBuf,
                                                             UInt32 firstSampleFrame, UInt32 numSampleFrames,
                                                             const IOAudioStreamFormat* format, IOAudioStream*)
{
    const SInt32 channels = SInt32(format->fNumChannels);
    const SInt32 first = channels * SInt32(firstSampleFrame);
    SInt32 override = -1;
    if (m_expectedClipStart != -1 && first != m_lastClipStart) {
        SInt32 distance = first - m_expectedClipStart;
        if (distance < 0) {
            distance += m_ringWords;
        }
        if (distance != 0) {
            IOSimpleLockLock(m_readLock);
            // The modulo keeps the target inside the client's slots: with 15 slots and a read
            // index of 14, the block goes to slot 1.
            override = (m_readIndex + kRetargetBlocks) % m_slots;
            IOSimpleLockUnlock(m_readLock);
            m_writePosition = override * channels * SInt32(kBlockFrames);
        }
    }
    const auto* mix = static_cast<const float*>(mixBuf);
    auto* ring = static_cast<SInt32*>(sampleBuf);
    const SInt32 count = channels * SInt32(numSampleFrames);
    // Splits a clip that runs over the ring's end. With a ring of 4096 words, a write position of
    // 3584 and 1024 words to write, 512 go to the end, 512 to the start, and the next position is
    // 512.
    const SInt32 head = std::min(count, m_ringWords - m_writePosition);
    Float32ToNativeInt32_X86(mix + first, ring + m_writePosition, UInt32(head));
    // The rest comes from the start of the mix buffer too: it is the ring's size, and nothing lies past it.
    Float32ToNativeInt32_X86(mix + (first + head) % m_ringWords, ring, UInt32(count - head));
    m_writePosition = (m_writePosition + count) % m_ringWords;
    if (first == m_lastClipStart) {
        override = (m_writePosition / channels) / SInt32(kBlockFrames);
    }
    m_expectedClipStart = (channels * SInt32(firstSampleFrame + numSampleFrames)) % m_ringWords;
    m_lastClipStart = first;
    IOLockLock(m_clipLock);
    // Counted only after the samples are in the ring, so the sender cannot take a block that is
    // still being converted.
    m_pendingFrames += numSampleFrames;
    if (override != -1) {
        m_sendOverride = override;
    }
    IOLockUnlock(m_clipLock);
    m_clipSource->interruptOccurred(nullptr, nullptr, 0);
    return kIOReturnSuccess;
}

void com_velnor_kdt_AudioOutputEngine::clipOutputSamplesInterruptHandler(OSObject* owner, IOInterruptEventSource*,
                                                                         int)
{
    static_cast<com_velnor_kdt_AudioOutputEngine*>(owner)->sendBlocks();
}

// Takes each whole block and any re-target under the clip lock, so a clip running meanwhile neither loses its
// frames nor has a block sent twice.
void com_velnor_kdt_AudioOutputEngine::sendBlocks()
{
    // Loops because one signal can stand for several clips, or one clip for several blocks. With
    // 1300 frames pending, two blocks go out and 276 frames wait for the next clip.
    for (;;) {
        IOLockLock(m_clipLock);
        if (!m_active || m_pendingFrames < SInt64(kBlockFrames)) {
            IOLockUnlock(m_clipLock);
            return;
        }
        m_pendingFrames -= kBlockFrames;
        const SInt32 override = m_sendOverride;
        // A re-target applies to one block only; the blocks after it follow on from that slot
        // through m_sendIndex.
        m_sendOverride = -1;
        IOLockUnlock(m_clipLock);
        const SInt32 slot = override != -1 ? override : m_sendIndex;
        sendGPDMA(slot);
        m_sendIndex = slot + 1 == m_slots ? 0 : slot + 1;
    }
}

bool com_velnor_kdt_AudioOutputEngine::queueBlock(
    UInt32 slot, UInt32 boardAddress, GeneralPurposeDMAInterface::GeneralPurposeDMARequestCallback* callback)
{
    GeneralPurposeDMAInterface* queue = m_device->gpDma();
    GeneralPurposeDMAInterface::GeneralPurposeDMARequest* request = queue->getNewRequest();
    if (!request) {
        return false;
    }
    // Smaller goes first: an audio block is served before the video frames (20) queued with it.
    request->priority = 10;
    request->callback = callback;
    request->direction = 0;
    request->hostMemoryDMACommandPointer = m_ring.command(slot);
    request->localMemoryBufferAddress = boardAddress;
    request->transferMode = 0;
    request->lineLengthInWords = 0;
    request->hostLineSkip = 0;
    // Starts playback without video once enough blocks are on their way and nothing has been read.
    // The silence block is excluded by its callback, since its slot number can itself reach the
    // threshold.
    if (callback == m_requestCallback && SInt32(slot) >= kSoloStartSlot && m_startPending) {
        IOSimpleLockLock(m_readLock);
        const bool atStart = m_readIndex == 0;
        IOSimpleLockUnlock(m_readLock);
        if (atStart) {
            m_playing = true;
            sendAudioRead();
        }
    }
    if (queue->queueRequest(request)) {
        m_ring.transferQueued();
    }
    return true;
}

void com_velnor_kdt_AudioOutputEngine::sendGPDMA(int slot)
{
    if (!queueBlock(UInt32(slot), m_blocks[slot].address, m_requestCallback)) {
        IOLog("VlnAudioOutEngine::sendGPDMA: Cannot get request from GPDMA interface\n");
    }
}

// Each reply names its block by the board address it went to: after a re-target, transfers still in flight
// belong to the slots they were sent for, not to the new one.
void com_velnor_kdt_AudioOutputEngine::transferFinished(bool failed, bool silence, UInt32 boardAddress)
{
    // Comes before every early return, because silence and failed transfers were counted when
    // queued too, and performAudioEngineStop() waits on the ring.
    m_ring.transferEnded(getCommandGate());
    SInt32 slot = 0;
    while (slot < m_slots && m_blocks[slot].address != boardAddress) {
        ++slot;
    }
    if (silence || slot == m_slots) {
        return;
    }
    if (failed) {
        // The slot stays unfilled: the silence block plays in its place.
        m_completionIndex = slot + 1 == m_slots ? 0 : slot + 1;
        return;
    }
    GPDMA_HandleSecondInt(slot);
}

void com_velnor_kdt_AudioOutputEngine::GPDMA_HandleSecondInt(SInt32 slot)
{
    // Set before any read is started below, since readLocked() plays silence for a slot that is
    // not marked.
    m_blocks[slot].filled = 1;
    m_completionIndex = slot + 1 == m_slots ? 0 : slot + 1;
    // Starts without waiting for a video frame when at most one video buffer is prepared. Two
    // blocks must be through first: finishing slot 1 moves the index to 2.
    if (!m_playing && m_device->videoOutput()->getNumberOfPreparedBuffers() <= 1 && m_completionIndex >= 2) {
        m_playing = true;
        sendAudioRead();
    }
    m_firstBlockTransferred = true;
}

// Called for the start of video. It does nothing until a block has reached the board, or once any
// read has been issued, so later calls cannot start a second chain of reads.
void com_velnor_kdt_AudioOutputEngine::startAudio(void* context)
{
    auto* engine = static_cast<com_velnor_kdt_AudioOutputEngine*>(context);
    if (engine && engine->m_waitingForVideo && engine->m_firstBlockTransferred && !engine->m_readStarted) {
        engine->m_playing = true;
        engine->sendAudioRead();
    }
}

// For callers that do not hold m_readLock. The interrupt handler already holds it and calls
// readLocked() directly, as a simple lock cannot be taken twice.
void com_velnor_kdt_AudioOutputEngine::sendAudioRead()
{
    IOSimpleLockLock(m_readLock);
    readLocked();
    IOSimpleLockUnlock(m_readLock);
}

// The caller must hold m_readLock. Each call issues one block, and the read interrupt calls it
// again, which keeps playback going. An unfilled slot is replaced by silence and still passed
// over, so a late block costs its own turn but does not stop the chain.
void com_velnor_kdt_AudioOutputEngine::readLocked()
{
    if (!m_active || !m_playing) {
        return;
    }
    m_waitingForVideo = false;
    m_startPending = false;
    BlockRecord& block = m_blocks[m_readIndex].filled ? m_blocks[m_readIndex] : m_blocks[m_slots];
    m_device->readDma()->sendReadCommand(block.address, UInt32(m_channels * m_framesPerBlock), true);
    // Uses the slot up: unless a new transfer fills it before the next round, silence plays there.
    m_blocks[m_readIndex].filled = 0;
    m_readIndex = m_readIndex + 1 == m_slots ? 0 : m_readIndex + 1;
    // Wraps like m_readIndex but may differ from it, because the interrupt handler shifts this one
    // to line the loop stamps up with the start time.
    m_playCounter = m_playCounter + 1 == m_slots ? 0 : m_playCounter + 1;
    m_readStarted = true;
}

// Stamps a loop whenever the play counter has come round to 0, then issues the next read. Until
// the first stamp is taken, elapsed time can also trigger it. The lock keeps the counter and the
// read index in step with reads started from the work loop.
void com_velnor_kdt_AudioOutputEngine::ARDMA_HandlePrimaryInt()
{
    IOSimpleLockLock(m_readLock);
    const UInt64 elapsedMS = (uptimeNanoseconds() - m_startTime) / 1000000;
    const UInt64 sinceStart = m_timeStampTaken ? 0 : elapsedMS;
    if (m_playCounter == 0 && !m_firstReadInterrupt) {
        takeTimeStamp(true);
        m_timeStampTaken = true;
    }
    // With a ring of 160 ms, this holds from 155 ms after the start. The counter restarts so that
    // the following loops are measured from this stamp.
    if (!m_timeStampTaken && sinceStart + kStampSlackMS >= m_ringMilliseconds) {
        m_playCounter = 0;
        takeTimeStamp(true);
        m_timeStampTaken = true;
    }
    if (m_firstReadInterrupt) {
        // Counts the time spent waiting for playback as blocks already played. After 64 ms with
        // 512-frame blocks, 64 * 48 / 512 = 6, so the counter begins at 6 and the first loop ends
        // about one ring time after the engine start, not after the first read. The cap keeps it a
        // valid slot number after a long wait.
        const UInt64 blocks = elapsedMS * 48 / UInt64(m_framesPerBlock);
        m_playCounter = SInt32(std::min<UInt64>(blocks, UInt64(m_slots - 1)));
    }
    readLocked();
    m_firstReadInterrupt = false;
    IOSimpleLockUnlock(m_readLock);
}
