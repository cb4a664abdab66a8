// Audio engines: gated start, stop and format changes, loop time stamps safe in interrupt context, streams and
// controls.
#include <IOKit/IOCommandGate.h>
#include <IOKit/IOKitKeys.h>
#include <IOKit/IOWorkLoop.h>
#include <IOKit/audio/IOAudioControl.h>
#include <IOKit/audio/IOAudioEngine.h>
#include <IOKit/audio/IOAudioEngineUserClient.h>
#include <IOKit/audio/IOAudioStream.h>
#include <libkern/c++/OSArray.h>

#include <algorithm>
#include <mutex>

// Runs one audio engine for several clients: the first start brings the hardware up, later ones
// join the run, and the last stop ends it. Starts, stops and format changes go through a command
// gate that exists between start and stop of the service. While the engine runs, the driver
// publishes loop time stamps under a sequence counter, which readers use to follow its position.
// Cursors shared by the run track how far input was converted and output clipped, and they begin
// at zero with each new run.
#define super IOService
OSDefineMetaClassAndStructors(IOAudioEngine, IOService)

bool IOAudioEngine::init(OSDictionary* properties)
{
    if (!super::init(properties))
        return false;
    m_streams = OSArray::withCapacity(2);
    m_controls = OSArray::withCapacity(6);
    // Programs open an engine to play or record through it (named through its metaclass, so that it is linked).
    setProperty(kIOUserClientClassKey, IOAudioEngineUserClient::metaClass->getClassName());
    return m_streams && m_controls;
}

void IOAudioEngine::free()
{
    // A control can outlive the engine if someone else retains it, so its back pointer is cleared;
    // setValue would otherwise ask a freed engine for its gate. m_controls is null when init
    // failed early.
    for (unsigned int i = 0; m_controls && i < m_controls->getCount(); ++i)
        static_cast<IOAudioControl*>(m_controls->getObject(i))->m_engine = nullptr;
    OSSafeReleaseNULL(m_controls);
    OSSafeReleaseNULL(m_streams);
    super::free();
}

bool IOAudioEngine::start(IOService* provider)
{
    if (!super::start(provider))
        return false;
    IOWorkLoop* loop = getWorkLoop();
    if (!loop)
        return false;
    // The gate is in place before initHardware, since a driver that changes the format or starts
    // the engine from there would otherwise get kIOReturnNotReady.
    m_gate = IOCommandGate::commandGate(this);
    if (!m_gate || loop->addEventSource(m_gate) != kIOReturnSuccess) {
        OSSafeReleaseNULL(m_gate);
        return false;
    }
    if (initHardware(provider))
        return true;
    loop->removeEventSource(m_gate);
    OSSafeReleaseNULL(m_gate);
    return false;
}

void IOAudioEngine::stop(IOService* provider)
{
    if (m_gate) {
        // The forced stop ends the run whatever the number of clients, and must come before the
        // gate is removed. Later calls find no gate and return kIOReturnNotReady.
        m_gate->runInGate([this] { return stopLocked(true); });
        if (IOWorkLoop* loop = m_gate->getWorkLoop())
            loop->removeEventSource(m_gate);
        OSSafeReleaseNULL(m_gate);
    }
    super::stop(provider);
}

bool IOAudioEngine::initHardware(IOService*)
{
    return true;
}

UInt32 IOAudioEngine::getCurrentSampleFrame()
{
    return 0;
}

IOReturn IOAudioEngine::performAudioEngineStart()
{
    return kIOReturnSuccess;
}

IOReturn IOAudioEngine::performAudioEngineStop()
{
    return kIOReturnSuccess;
}

IOReturn IOAudioEngine::clipOutputSamples(const void*, void*, UInt32, UInt32, const IOAudioStreamFormat*,
                                          IOAudioStream*)
{
    return kIOReturnUnsupported;
}

IOReturn IOAudioEngine::convertInputSamples(const void*, void*, UInt32, UInt32, const IOAudioStreamFormat*,
                                            IOAudioStream*)
{
    return kIOReturnUnsupported;
}

IOReturn IOAudioEngine::performFormatChange(IOAudioStream*, const IOAudioStreamFormat*, const IOAudioSampleRate*)
{
    return kIOReturnSuccess;
}

void IOAudioEngine::setDescription(const char* description)
{
    if (description)
        setProperty(kIOAudioEngineDescriptionKey, description);
}

void IOAudioEngine::setSampleRate(const IOAudioSampleRate* rate)
{
    if (!rate)
        return;
    m_sampleRate = *rate;
    // Only the whole part of the rate is published; the fraction stays in m_sampleRate.
    setProperty(kIOAudioEngineSampleRateKey, rate->whole, 32);
}

void IOAudioEngine::setNumSampleFramesPerBuffer(UInt32 frames)
{
    m_framesPerBuffer = frames;
    setProperty(kIOAudioEngineNumSampleFramesPerBufferKey, frames, 32);
}

IOReturn IOAudioEngine::addAudioStream(IOAudioStream* stream)
{
    // A stream points back to its engine without retaining it, so only one initialized for this
    // engine is accepted.
    if (!stream || stream->getAudioEngine() != this)
        return kIOReturnBadArgument;
    return m_streams->setObject(stream) ? kIOReturnSuccess : kIOReturnNoMemory;
}

IOReturn IOAudioEngine::addDefaultAudioControl(IOAudioControl* control)
{
    if (!control || control->m_engine)
        return kIOReturnBadArgument;
    if (!m_controls->setObject(control))
        return kIOReturnNoMemory;
    // Set only after the array took the control, so a failed insertion leaves it free to be added
    // elsewhere. A control that already has an engine is refused above.
    control->m_engine = this;
    return kIOReturnSuccess;
}

IOAudioStream* IOAudioEngine::getAudioStream(IOAudioStreamDirection direction) const
{
    for (unsigned int i = 0; i < m_streams->getCount(); ++i) {
        auto* stream = static_cast<IOAudioStream*>(m_streams->getObject(i));
        // With several streams of one direction, the first one added is returned.
        if (stream->getDirection() == direction)
            return stream;
    }
    return nullptr;
}

unsigned int IOAudioEngine::getControlCount() const
{
    return m_controls->getCount();
}

IOAudioControl* IOAudioEngine::getControl(unsigned int index) const
{
    return static_cast<IOAudioControl*>(m_controls->getObject(index));
}

void IOAudioEngine::takeTimeStamp(bool incrementLoopCount, AbsoluteTime* timestamp)
{
    AbsoluteTime now;
    if (timestamp)
        now = *timestamp;
    else
        clock_get_uptime(&now);
    // Where the driver stands in its ring as it stamps: at its run's first loop, it need not be the ring's start.
    const UInt32 frame = getCurrentSampleFrame();
    // Writers are rare and short (one per loop of the ring), so a writer that finds another inside spins.
    UInt32 sequence = m_stampSequence.load(std::memory_order_relaxed);
    // The counter is odd while a writer is inside. Clearing the low bit in the loop makes the
    // exchange expect an even value, so it fails until the other writer leaves. From 8, this
    // writer sets 9 here and stores 10 at the end.
    while ((sequence & 1) || !m_stampSequence.compare_exchange_weak(sequence, sequence + 1,
                                                                     std::memory_order_acquire))
        sequence = m_stampSequence.load(std::memory_order_relaxed) & ~1u;
    // Release stores pair with the reader's acquire loads: a reader that sees any of them also sees the odd
    // sequence and tries again (no fence, which the thread sanitizer cannot follow).
    if (incrementLoopCount)
        m_loopCount.fetch_add(1, std::memory_order_release);
    m_stampTime.store(now, std::memory_order_release);
    m_stampSampleFrame.store(frame, std::memory_order_release);
    // Generation 0 means no stamp in this run yet, so this one becomes the baseline. A first stamp
    // that increments the count records loop 1, one that does not records loop 0.
    if (m_stampGeneration.load(std::memory_order_relaxed) == 0) {
        m_firstLoopCount.store(m_loopCount.load(std::memory_order_relaxed), std::memory_order_release);
        m_firstSampleFrame.store(frame, std::memory_order_release);
    }
    m_stampGeneration.fetch_add(1, std::memory_order_release);
    m_stampSequence.store(sequence + 2, std::memory_order_release);
}

IOAudioEngine::LoopTimeStamp IOAudioEngine::getLoopTimeStamp() const
{
    for (;;) {
        const UInt32 before = m_stampSequence.load(std::memory_order_acquire);
        const LoopTimeStamp stamp{m_loopCount.load(std::memory_order_acquire),
                                  m_stampTime.load(std::memory_order_acquire),
                                  m_stampGeneration.load(std::memory_order_acquire),
                                  m_firstLoopCount.load(std::memory_order_acquire),
                                  m_firstSampleFrame.load(std::memory_order_acquire),
                                  m_stampSampleFrame.load(std::memory_order_acquire)};
        // Accepts the copy only if no writer was inside at the start and none has entered since.
        // If the counter went from 6 to 8 meanwhile, the fields may mix two stamps and are read
        // again.
        if (!(before & 1) && m_stampSequence.load(std::memory_order_relaxed) == before)
            return stamp;
    }
}

IOReturn IOAudioEngine::startAudioEngine()
{
    return m_gate ? m_gate->runInGate([this] { return startGated(); }) : kIOReturnNotReady;
}

IOReturn IOAudioEngine::stopAudioEngine()
{
    return m_gate ? m_gate->runInGate([this] { return stopLocked(false); }) : kIOReturnNotReady;
}

IOReturn IOAudioEngine::startGated()
{
    if (isInactive())
        return kIOReturnNotAttached;
    // Two starts call performAudioEngineStart once and leave m_clients at 2, so it takes two stops
    // to end the run. A failed start leaves the count at 0 and the next caller tries again.
    if (m_clients == 0) {
        // A new run counts its loops, stamps and converted input from zero.
        m_loopCount.store(0, std::memory_order_relaxed);
        // Reset before the driver starts, because it may take its first stamp from within
        // performAudioEngineStart.
        m_stampGeneration.store(0, std::memory_order_relaxed);
        startRunCursors();
        const IOReturn result = performAudioEngineStart();
        if (result != kIOReturnSuccess)
            return result;
        m_running.store(true, std::memory_order_release);
    }
    ++m_clients;
    return kIOReturnSuccess;
}

void IOAudioEngine::startRunCursors()
{
    std::lock_guard<std::mutex> alone(m_moveLock);
    m_runInputFrames = 0;
    m_runInputLostUntil = 0;
    m_runOutputFrames = 0;
    const IOAudioStream* input = getAudioStream(kIOAudioStreamDirectionInput);
    // Holds one ring of interleaved floats: 4096 frames of 2 channels need 8192. The size stays
    // right for the whole run because formatGated refuses changes while there are clients.
    m_runInput.assign(input ? size_t(m_framesPerBuffer) * input->getFormat()->fNumChannels : 0, 0.0f);
}

UInt64 IOAudioEngine::convertRunInput(UInt64 position, UInt32 ioFrames, UInt32 marginFrames)
{
    IOAudioStream* input = getAudioStream(kIOAudioStreamDirectionInput);
    const UInt32 channels = input ? input->getFormat()->fNumChannels : 0;
    // Converts each block once for the whole run, and only when it lies entirely marginFrames
    // behind position. With blocks of 512, a margin of 2048 and position 3100, the blocks at 0 and
    // 512 pass (2560 and 3072), the one at 1024 does not (3584), and 1024 is returned.
    while (channels && m_runInputFrames + ioFrames + marginFrames <= position) {
        const UInt32 first = UInt32(m_runInputFrames % m_framesPerBuffer);
        // A block is cut at the end of the ring: at frame 3840 of 4096, a request for 512 converts
        // 256, and the next pass goes on from ring frame 0.
        const UInt32 frames = std::min(ioFrames, m_framesPerBuffer - first);
        convertInputSamples(input->getSampleBuffer(), m_runInput.data() + size_t(first) * channels, first, frames,
                            input->getFormat(), input);
        m_runInputFrames += frames;
    }
    return m_runInputFrames;
}

void IOAudioEngine::markRunInputWrittenOver(UInt64 convertedFrom, UInt64 frame)
{
    // Input before frame was written over, which matters only for frames from convertedFrom on
    // that have been converted. With convertedFrom 1024, frame 1500 and 2048 frames converted, the
    // loss reaches 1500. The mark never moves back within a run.
    if (frame > convertedFrom)
        m_runInputLostUntil = std::max(m_runInputLostUntil, std::min(frame, m_runInputFrames));
}

const float* IOAudioEngine::runInputSamples(UInt32 frame) const
{
    const IOAudioStream* input = getAudioStream(kIOAudioStreamDirectionInput);
    // frame is an index into the ring, not a sample time.
    return m_runInput.data() + size_t(frame) * (input ? input->getFormat()->fNumChannels : 0);
}

void IOAudioEngine::clipRunOutput(const float* mix, UInt32 first, UInt32 frames, UInt64 sampleTime,
                                  IOAudioStream* stream)
{
    // Output is clipped in rising sample time. After 512 frames at 1024 the cursor is 1536, so a
    // block starting at 1280 is left out whole and one starting at 1536 or later is clipped.
    if (sampleTime < m_runOutputFrames)
        return;
    clipOutputSamples(mix, stream->getSampleBuffer(), first, frames, stream->getFormat(), stream);
    m_runOutputFrames = sampleTime + frames;
}

IOReturn IOAudioEngine::stopLocked(bool force)
{
    if (m_clients == 0)
        return force ? kIOReturnSuccess : kIOReturnNotOpen;
    m_clients = force ? 0 : m_clients - 1;
    if (m_clients != 0)
        return kIOReturnSuccess;
    {
        // Waits for whoever holds the lock shared and clears the flag before letting go, so anyone
        // who enters later and checks m_running sees false before the hardware stops.
        std::unique_lock<std::shared_mutex> noClientInside(m_clientLock);
        m_running.store(false, std::memory_order_release);
    }
    return performAudioEngineStop();
}

IOReturn IOAudioEngine::changeFormat(IOAudioStream* stream, const IOAudioStreamFormat* format,
                                     const IOAudioSampleRate* rate)
{
    if (!stream || !format || stream->getAudioEngine() != this)
        return kIOReturnBadArgument;
    if (!m_gate)
        return kIOReturnNotReady;
    return m_gate->runInGate([&] { return formatGated(stream, format, rate); });
}

IOReturn IOAudioEngine::formatGated(IOAudioStream* stream, const IOAudioStreamFormat* format,
                                    const IOAudioSampleRate* rate)
{
    if (m_clients != 0)
        return kIOReturnBusy;
    if (!stream->isFormatAvailable(format, rate))
        return kIOReturnUnsupported;
    // The driver decides first; if it refuses, the stream's format and the engine's rate stay as
    // they were.
    const IOReturn result = performFormatChange(stream, format, rate);
    if (result != kIOReturnSuccess)
        return result;
    // Passing false keeps setFormat from coming back through the engine for a change already made.
    // A null rate below keeps the current one.
    stream->setFormat(format, false);
    if (rate)
        setSampleRate(rate);
    return kIOReturnSuccess;
}
