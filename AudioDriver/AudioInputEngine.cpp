// The capture engine: capture on the clock phase, monitoring, transfers into the host ring and conversion.
#include "AudioInputEngine.h"

#include <DriverHelpers/CommandGate.h>

#include <IOKit/IOCommandGate.h>
#include <IOKit/IOLib.h>
#include <IOKit/IOWorkLoop.h>
#include <IOKit/audio/IOAudioStream.h>

#include <string.h>

#include <algorithm>

#include "AudioDevice.h"
#include "SampleConversion.h"

using namespace com_velnor_kdt_DriverHelpers;

OSDefineMetaClassAndStructors(com_velnor_kdt_AudioInputEngine, IOAudioEngine)

namespace {
// Blocks in the host ring; the number of buffers on the board is separate and comes from the
// memory manager.
constexpr SInt32 kHostSlots = 10;
// Given to the video input whenever no capture is under way, in place of the stamp of a first
// block.
constexpr UInt32 kNoTimeStamp = 0xFFFFFFFF;
}  // namespace

// Needs m_device, so SetWorkingClasses must have run. The gate and the address array start as
// null, which is how free() knows whether they were ever made.
bool com_velnor_kdt_AudioInputEngine::init(OSDictionary*)
{
    if (!IOAudioEngine::init(nullptr)) {
        return false;
    }
    m_callbacks = new IntHandlerInCallback(this);
    m_requestCallback = new VlnAudioInputGpdmaCallback(this);
    m_channels = m_framesPerBlock = m_ringWords = m_boardCount = 0;
    m_boardAddresses = nullptr;
    m_hostSlot = m_transferIndex = m_playIndex = m_captureIndex = m_loopSlot = 0;
    m_currentFrame = m_conversionPosition = 0;
    m_firstStampPending = m_starting = m_running = m_waitingForPhase = m_lockSeen = false;
    m_skipCount = m_transferCountdown = 0;
    m_gate = nullptr;
    m_registered = false;
    m_device->videoInput()->setVideoCaptureStatus(false);
    m_device->videoInput()->setFirstAudioTimeStamp(kNoTimeStamp);
    return true;
}

bool com_velnor_kdt_AudioInputEngine::initHardware(IOService* provider)
{
    if (!IOAudioEngine::initHardware(provider)) {
        return false;
    }
    m_device->describeEngine(this, " Audio Input");
    const IOAudioSampleRate rate = {48000, 0};
    setSampleRate(&rate);
    m_handler.SetDevice(m_device);
    if (!(m_gate = com_velnor_kdt_DriverHelpers::addCommandGate(this, getWorkLoop()))) {
        return false;
    }
    MemoryManagerInterface* memory = m_device->memoryManager();
    const UInt32 blockBytes = memory->getAudioCaptureBufferSize();
    m_channels = m_device->audioInput()->getNumberOfChannels();
    // Samples are 4 bytes wide. For example, 25600-byte blocks with 8 channels hold 25600 / 8 / 4
    // = 800 frames, and the ring of ten blocks holds 64000 words, or 8000 frames.
    m_framesPerBlock = SInt32(blockBytes / m_channels / 4);
    m_ringWords = SInt32(kHostSlots * blockBytes / 4);
    m_boardCount = SInt32(memory->getAudioCaptureBufferCount());
    if (!m_ring.build(kHostSlots, blockBytes, kIODirectionIn, *m_device->gpDma(), nullptr, getName())) {
        return false;
    }
    m_boardAddresses = static_cast<UInt32*>(IOMalloc(sizeof(UInt32) * m_boardCount));
    if (!m_boardAddresses) {
        IOLog("%s: could not allocate local buffer array.\n", getName());
        IOAudioEngine::stop(provider);
        return false;
    }
    for (SInt32 i = 0; i < m_boardCount; ++i) {
        // Three indices walk this array, each at its own pace: one for capture, one for monitoring
        // and one for transfers to the host.
        m_boardAddresses[i] = memory->getAudioCaptureBuffer(i);
    }
    IOAudioStream* stream = createNewAudioStream(kIOAudioStreamDirectionInput, m_ring.bytes(), m_ring.size());
    if (!stream) {
        return false;
    }
    addAudioStream(stream);
    // The engine holds the stream now; only the reference from its creation is dropped.
    stream->release();
    setNumSampleFramesPerBuffer(kHostSlots * m_framesPerBlock);
    setInputSampleOffset(0);
    m_device->writeDma()->enable(true);
    // The handler gets its target before it is registered, so that the first interrupt already
    // finds one. stop() undoes this in the order that suits it: target first, then registration.
    m_handler.SetEngine(m_callbacks);
    registerHandlers(true);
    m_registered = true;
    m_currentFrame = 0;
    m_starting = false;
    m_hostSlot = m_transferIndex = m_playIndex = m_captureIndex = m_loopSlot = 0;
    m_skipCount = 1;
    return true;
}

IOAudioStream* com_velnor_kdt_AudioInputEngine::createNewAudioStream(IOAudioStreamDirection direction, void* buffer,
                                                                     UInt32 size)
{
    return CreateAudioRingStream(this, direction, buffer, size, m_channels);
}

// One list of sources serves both directions, so what is registered at start-up is exactly what is
// unregistered at stop.
void com_velnor_kdt_AudioInputEngine::registerHandlers(bool on)
{
    const auto change = [&](InterruptDispatcher* source, InterruptTypeEnum type) {
        if (on) {
            source->registerInterruptCallback(&m_handler, type);
        } else {
            source->unregisterInterruptCallback(&m_handler, type);
        }
    };
    change(m_device->writeDma(), kInterruptTypePrimary);
    change(m_device->writeDma(), kInterruptTypeSecondary);
    change(m_device->readDma(), kInterruptTypeSecondary);
    change(m_device->clock(), kInterruptTypeSecondary);
}

void com_velnor_kdt_AudioInputEngine::stop(IOService* provider)
{
    // The flag is set only at the end of the set-up, so a stop after a failed start, or a second
    // stop, leaves the DMA and the handlers alone.
    if (m_registered) {
        m_registered = false;
        m_device->writeDma()->enable(false);
        m_handler.SetEngine(nullptr);
        registerHandlers(false);
    }
    IOAudioEngine::stop(provider);
}

void com_velnor_kdt_AudioInputEngine::free()
{
    if (m_gate) {
        if (IOWorkLoop* loop = m_gate->getWorkLoop()) {
            // The work loop holds its own reference to the gate, so the gate is taken off the loop
            // before ours is dropped.
            loop->removeEventSource(m_gate);
        }
        m_gate->release();
    }
    m_ring.release();
    if (m_boardAddresses) {
        IOFree(m_boardAddresses, sizeof(UInt32) * m_boardCount);
    }
    delete m_callbacks;
    delete m_requestCallback;
    IOAudioEngine::free();
}

// The rate asked for is not looked at, since the stream offers 48 kHz alone. Output and input are
// both set, each only if it supports that rate; a change of format without a rate touches nothing.
IOReturn com_velnor_kdt_AudioInputEngine::performFormatChange(IOAudioStream*, const IOAudioStreamFormat*,
                                                              const IOAudioSampleRate* rate)
{
    if (rate) {
        if (m_device->audioOutput()->isAudioSamplingRateSupported(kAudioSamplingRate48kHz)) {
            m_device->audioOutput()->setAudioSamplingRate(kAudioSamplingRate48kHz);
        }
        if (m_device->audioInput()->isAudioSamplingRateSupported(kAudioSamplingRate48kHz)) {
            m_device->audioInput()->setAudioSamplingRate(kAudioSamplingRate48kHz);
        }
    }
    return kIOReturnSuccess;
}

UInt32 com_velnor_kdt_AudioInputEngine::getCurrentSampleFrame()
{
    // Stays at 0 until AWDMA_HandlePrimaryInt ends the starting phase, even though transfers
    // already move m_currentFrame.
    return m_starting ? 0 : UInt32(m_currentFrame.load());
}

IOReturn com_velnor_kdt_AudioInputEngine::performAudioEngineStart()
{
    // Taken before anything is changed, so that a refusal leaves the engine as it was.
    if (!m_device->exclusiveAccess() || !m_device->exclusiveAccess()->take(this)) {
        IOLog("%s: Failed to get exclussive access.\n", getName());
        return kIOReturnExclusiveAccess;
    }
    bzero(m_ring.bytes(), m_ring.size());
    m_device->unMuteAllChannels();
    m_device->videoInput()->setVideoCaptureStatus(true);
    m_starting = true;
    m_firstStampPending = true;
    m_hostSlot = m_captureIndex = m_loopSlot = m_transferIndex = m_playIndex = 0;
    m_skipCount = 1;
    m_transferCountdown = 2;
    m_conversionPosition = 0;
    m_currentFrame = 0;
    m_lockSeen = false;
    // Set after all the positions are reset: from here on the clock interrupt may send the first
    // block. Start itself sends none.
    m_waitingForPhase = true;
    return kIOReturnSuccess;
}

IOReturn com_velnor_kdt_AudioInputEngine::performAudioEngineStop()
{
    if (m_device->exclusiveAccess()) {
        m_device->exclusiveAccess()->release(this);
    }
    m_device->muteAllChannels();
    m_device->videoInput()->setVideoCaptureStatus(false);
    m_device->videoInput()->setFirstAudioTimeStamp(kNoTimeStamp);
    m_lockSeen = false;
    // Cleared before the wait below. The wait gives up the gate, and an interrupt served meanwhile
    // must not queue a new transfer.
    m_running = false;
    m_waitingForPhase = false;
    // A transfer still queued writes into the ring: it must end before anything may free the ring.
    m_ring.waitForTransfers(m_gate, getName());
    return kIOReturnSuccess;
}

// Waits for the right clock phase, sends the first capture block and then goes quiet, because
// m_waitingForPhase is cleared. After that the write DMA's own interrupts keep capture going.
void com_velnor_kdt_AudioInputEngine::Clock_HandleSecondInt()
{
    if (!m_waitingForPhase) {
        return;
    }
    if (m_device->videoInput()->isInputGenlocked()) {
        // Noted only during this wait and kept until the engine stops or restarts. An input that
        // was never locked by then is therefore never treated as having lost its lock.
        m_lockSeen = true;
    }
    const uint32_t ticks = m_device->clock()->getHardwareClockValue();
    const VideoStandardEnum standard = m_device->videoOutput()->getMainVideoMode().standard;
    const uint32_t perVsync = m_device->clock()->getHardwareClocksPerVsync(standard);
    // With 1000 clocks per sync, tick 3001 gives sync 3, which is odd, and phase 1, so capture
    // starts; tick 2001 falls into an even sync and waits. A zero period never starts it.
    const uint32_t phase = perVsync ? ticks % perVsync : 0;
    // One or two ticks into the second sync of a pair: the video input driver counts its frame pairs in the same
    // two-sync period, so the first block starts with a pair. Tick 2 too, so that a tick served late still starts
    // in step rather than a pair later.
    if (perVsync && (ticks / perVsync) % 2 == 1 && (phase == 1 || phase == 2)) {
        m_waitingForPhase = false;
        m_running = true;
        sendAudioWrite(true);
    }
}

bool com_velnor_kdt_AudioInputEngine::lockLost() const
{
    return m_lockSeen && !m_device->videoInput()->isInputGenlocked();
}

void com_velnor_kdt_AudioInputEngine::sendAudioWrite(bool synchronous)
{
    // The input is asked on every call, as it stands left of the &&; the block is sent in step
    // only if both sides agree.
    const bool inStep = m_device->audioInput()->startAudioSynchronously() && synchronous;
    if (lockLost()) {
        // Checked afresh for each block, so the channels come back with the first block sent after
        // the lock returns.
        m_device->audioInput()->muteAllChannels();
    } else {
        m_device->audioInput()->unMuteAllChannels();
    }
    // The length is in 32-bit words, not bytes: 8 channels of 800 frames make 6400.
    m_device->writeDma()->sendWriteCommand(m_boardAddresses[m_captureIndex], m_channels * m_framesPerBlock, inStep);
    m_captureIndex = (m_captureIndex + 1) % m_boardCount;
}

// Keeps the writes ahead of the reads. The clock handler has sent block 0; the first interrupt
// only uses up the skip and sends block 1; the second plays and transfers block 0, then sends
// block 2. Each later interrupt moves all three on by one.
void com_velnor_kdt_AudioInputEngine::AWDMA_HandleSecondInt()
{
    if (!m_running) {
        return;
    }
    if (m_skipCount != 0) {
        --m_skipCount;
    } else {
        // Once per start: the video input gets the time of the first block that is passed on to
        // the host.
        if (m_firstStampPending) {
            uint32_t stamp = 0;
            m_device->writeDma()->getTimeStamp(&stamp);
            m_device->videoInput()->setFirstAudioTimeStamp(stamp);
            m_firstStampPending = false;
        }
        sendAudioRead();
        sendGPDMA();
    }
    sendAudioWrite(true);
}

// Monitoring: plays the captured block from board memory on the audio output, without a trip
// through the host.
void com_velnor_kdt_AudioInputEngine::sendAudioRead()
{
    if (!m_running) {
        return;
    }
    m_device->readDma()->sendReadCommand(m_boardAddresses[m_playIndex], m_channels * m_framesPerBlock, true);
    m_playIndex = (m_playIndex + 1) % m_boardCount;
}

void com_velnor_kdt_AudioInputEngine::sendGPDMA()
{
    GeneralPurposeDMAInterface* queue = m_device->gpDma();
    GeneralPurposeDMAInterface::GeneralPurposeDMARequest* request = queue->getNewRequest();
    if (!request) {
        return;
    }
    // Smaller goes first: an audio block is served before the video frames (20) queued with it.
    request->priority = 10;
    request->callback = m_requestCallback;
    request->direction = 1;
    request->hostMemoryDMACommandPointer = m_ring.command(UInt32(m_hostSlot.load()));
    request->localMemoryBufferAddress = m_boardAddresses[m_transferIndex];
    request->transferMode = 0;
    request->lineLengthInWords = 0;
    request->hostLineSkip = 0;
    // The two rings wrap separately. With 4 board buffers, the fifth transfer reads buffer 0 again
    // but goes to host slot 4.
    m_transferIndex = (m_transferIndex + 1) % m_boardCount;
    m_hostSlot = (m_hostSlot + 1) % kHostSlots;
    // Only an accepted request is counted. One that is counted but never answered would hold the
    // engine's stop until the deadline.
    if (queue->queueRequest(request)) {
        m_ring.transferQueued();
    }
}

void com_velnor_kdt_AudioInputEngine::transferFinished(bool failed)
{
    // Comes before the test for failure, because a failed transfer has left the queue as well.
    m_ring.transferEnded(m_gate);
    if (failed) {
        return;
    }
    const SInt32 frame = m_currentFrame + m_framesPerBlock;
    // Moves on by one block and wraps at the ring's end: with 800-frame blocks, 7200 is followed
    // by 0, not 8000.
    m_currentFrame = frame >= kHostSlots * m_framesPerBlock ? 0 : frame;
    if (m_transferCountdown != 0) {
        --m_transferCountdown;
    }
}

// Marks the loops of the ring for the family. Starting ends once two transfers have succeeded, and
// the slot next in line at that moment becomes the mark. A stamp is then taken whenever m_hostSlot
// comes round to it, every ten queued blocks: if the mark is 3, the next stamp falls when slot 3
// is due again.
void com_velnor_kdt_AudioInputEngine::AWDMA_HandlePrimaryInt()
{
    if (!m_running) {
        return;
    }
    if (m_starting) {
        if (m_transferCountdown != 0) {
            return;
        }
        m_loopSlot = m_hostSlot.load();
        m_starting = false;
        takeTimeStamp(true);
    } else if (m_hostSlot == m_loopSlot) {
        takeTimeStamp(true);
    }
}

// Reads on from where the previous call ended, beginning at word 0 after a start, and writes from
// the beginning of destBuf. The position counts single samples, not frames, and one call must not
// ask for more than the ring holds.
IOReturn com_velnor_kdt_AudioInputEngine::convertInputSamples(const void* sampleBuf, void* destBuf, UInt32,
                                                              UInt32 numSampleFrames,
                                                              const IOAudioStreamFormat* format, IOAudioStream*)
{
    const auto* ring = static_cast<const SInt32*>(sampleBuf);
    auto* out = static_cast<float*>(destBuf);
    const SInt32 count = SInt32(numSampleFrames * format->fNumChannels);
    // Splits a request that crosses the ring's end. In a ring of 64000 words at position 63000,
    // 4096 samples become 1000 from the end and 3096 from the beginning, and the next call starts
    // at 3096. Without a crossing the second part is empty.
    const SInt32 first = std::min(count, m_ringWords - m_conversionPosition);
    NativeInt32ToFloat32_X86(ring + m_conversionPosition, out, UInt32(first));
    NativeInt32ToFloat32_X86(ring, out + first, UInt32(count - first));
    // A lost lock gives silence, yet the position below still advances, so that reading is at the
    // right place when the lock returns.
    if (lockLost()) {
        bzero(out, sizeof(float) * UInt32(count));
    }
    m_conversionPosition = (m_conversionPosition + count) % m_ringWords;
    return kIOReturnSuccess;
}
