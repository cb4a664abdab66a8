// An audio engine's user client: the program's output queued until the engine's periods take it, its input
// queued until the program reads it. Calls wait for room or samples, so the engine paces the program.
#include <IOKit/IOLib.h>

#include <Kernel/SelectorTable.h>
#include <IOKit/IOMemoryDescriptor.h>
#include <IOKit/audio/IOAudioEngine.h>
#include <IOKit/audio/IOAudioEngineClient.h>
#include <IOKit/audio/IOAudioEngineUserClient.h>
#include <IOKit/audio/IOAudioStream.h>

#include <IOAudioEngineMethods.h>

#include <algorithm>

#define super IOUserClient
OSDefineMetaClassAndStructors(IOAudioEngineUserClient, IOUserClient)

using namespace IOAudioEngineMethods;

namespace {
// A waiting call looks this often whether the engine stopped under it.
constexpr UInt64 kWaitSliceNanoseconds = 50000000;
}  // namespace

const std::array<IOExternalMethodDispatch, kNumberOfMethods> IOAudioEngineUserClient::s_methods =
    Kernel::selectorTable<IOExternalMethodDispatch>({
        {kGetFormat, {&IOAudioEngineUserClient::getFormat, 0, 0, 3, 0}},
        {kStart, {&IOAudioEngineUserClient::startEngine, 0, 0, 0, 0}},
        {kStop, {&IOAudioEngineUserClient::stopEngine, 0, 0, 0, 0}},
        {kWriteSamples, {&IOAudioEngineUserClient::writeSamples, 0, kIOUCVariableStructureSize, 1, 0}},
        {kReadSamples, {&IOAudioEngineUserClient::readSamples, 0, 0, 2, kIOUCVariableStructureSize}},
    });

bool IOAudioEngineUserClient::start(IOService* provider)
{
    if (!super::start(provider))
        return false;
    m_engine = OSDynamicCast(IOAudioEngine, provider);
    if (!m_engine)
        return false;
    m_direction = m_engine->getAudioStream(kIOAudioStreamDirectionOutput) ? kIOAudioStreamDirectionOutput
                                                                           : kIOAudioStreamDirectionInput;
    IOAudioStream* stream = m_engine->getAudioStream(m_direction);
    m_channels = stream ? stream->getFormat()->fNumChannels : 0;
    m_lock = IOLockAlloc();
    m_capacity = m_direction == kIOAudioStreamDirectionInput ? kInputQueueFrames : kQueueFrames;
    m_queue.assign(size_t(m_capacity) * m_channels, 0.0f);
    return m_channels != 0 && m_lock;
}

void IOAudioEngineUserClient::stop(IOService* provider)
{
    endRun();
    super::stop(provider);
}

void IOAudioEngineUserClient::free()
{
    endRun();
    if (m_lock)
        IOLockFree(m_lock);
    super::free();
}

IOReturn IOAudioEngineUserClient::clientClose()
{
    // Calls waiting on the connection end first, so that its termination does not wait for them.
    if (m_lock) {
        IOLockLock(m_lock);
        m_closed = true;
        IOLockWakeup(m_lock, &m_queue, false);
        IOLockUnlock(m_lock);
    }
    if (!isInactive())
        terminate(0);
    return kIOReturnSuccess;
}

IOReturn IOAudioEngineUserClient::externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                                                 IOExternalMethodDispatch* dispatch, OSObject* target,
                                                 void* reference)
{
    if (selector < kNumberOfMethods) {
        if (!m_engine)
            return kIOReturnNotAttached;
        dispatch = const_cast<IOExternalMethodDispatch*>(&s_methods[selector]);
        target = this;
    }
    return super::externalMethod(selector, arguments, dispatch, target, reference);
}

IOReturn IOAudioEngineUserClient::getFormat(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    auto* self = static_cast<IOAudioEngineUserClient*>(target);
    arguments->scalarOutput[0] = self->m_direction;
    arguments->scalarOutput[1] = self->m_channels;
    arguments->scalarOutput[2] = self->m_engine->getSampleRate()->whole;
    return kIOReturnSuccess;
}

IOReturn IOAudioEngineUserClient::startEngine(OSObject* target, void*, IOExternalMethodArguments*)
{
    return static_cast<IOAudioEngineUserClient*>(target)->startRun();
}

IOReturn IOAudioEngineUserClient::startRun()
{
    IOLockLock(m_lock);
    if (m_client) {
        IOLockUnlock(m_lock);
        return kIOReturnBusy;
    }
    IOAudioEngineClient* client = IOAudioEngineClient::withEngine(m_engine, m_direction);
    IOReturn result = kIOReturnNoMemory;
    if (client && m_direction == kIOAudioStreamDirectionOutput)
        result = client->startOutput([this](float* samples, UInt32 frames, UInt64) { render(samples, frames); });
    else if (client)
        result = client->startInput([this, client](const float* samples, UInt32 frames, UInt64 time) {
            receive(samples, frames, time, client->timeOfFrame(time));
        });
    if (result == kIOReturnSuccess)
        m_client = client;
    else
        OSSafeReleaseNULL(client);
    IOLockUnlock(m_lock);
    return result;
}

IOReturn IOAudioEngineUserClient::stopEngine(OSObject* target, void*, IOExternalMethodArguments*)
{
    static_cast<IOAudioEngineUserClient*>(target)->endRun();
    return kIOReturnSuccess;
}

IOReturn IOAudioEngineUserClient::writeSamples(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    return static_cast<IOAudioEngineUserClient*>(target)->write(arguments);
}

IOReturn IOAudioEngineUserClient::readSamples(OSObject* target, void*, IOExternalMethodArguments* arguments)
{
    return static_cast<IOAudioEngineUserClient*>(target)->read(arguments);
}

// Takes as many whole frames as there is room for, waiting for room only while the engine runs for the
// connection (before its start, a program fills the queue ahead). The program's memory is read before the lock,
// so that the engine's periods never wait on it.
IOReturn IOAudioEngineUserClient::write(IOExternalMethodArguments* arguments)
{
    const UInt32 frameBytes = m_channels * sizeof(float);
    IOMemoryDescriptor* descriptor = arguments->structureInputDescriptor;
    const IOByteCount bytes = descriptor ? descriptor->getLength() : arguments->structureInputSize;
    if (m_direction != kIOAudioStreamDirectionOutput)
        return kIOReturnUnsupported;
    if (bytes == 0 || bytes % frameBytes != 0)
        return kIOReturnBadArgument;
    std::vector<float> samples(size_t(std::min<IOByteCount>(bytes / frameBytes, m_capacity)) * m_channels);
    if (descriptor)
        descriptor->readBytes(0, samples.data(), samples.size() * sizeof(float));
    else
        std::copy_n(static_cast<const float*>(arguments->structureInput), samples.size(), samples.data());
    IOLockLock(m_lock);
    const IOReturn result = m_client ? waitLocked(&IOAudioEngineUserClient::hasRoom) : kIOReturnSuccess;
    UInt32 frames = 0;
    if (result == kIOReturnSuccess) {
        frames = std::min(UInt32(samples.size() / m_channels), m_capacity - m_queued);
        push(samples.data(), frames);
    }
    IOLockUnlock(m_lock);
    arguments->scalarOutput[0] = frames;
    return result;
}

// Gives the frames queued, as many as fit, waiting for the first; the scalars are the sample time of the first and
// how many nanoseconds ago the engine heard it (the program's clock need not be the kernel's).
IOReturn IOAudioEngineUserClient::read(IOExternalMethodArguments* arguments)
{
    const UInt32 frameBytes = m_channels * sizeof(float);
    IOMemoryDescriptor* descriptor = arguments->structureOutputDescriptor;
    const IOByteCount room = descriptor ? arguments->structureOutputDescriptorSize : arguments->structureOutputSize;
    if (m_direction != kIOAudioStreamDirectionInput)
        return kIOReturnUnsupported;
    if (room < frameBytes)
        return kIOReturnBadArgument;
    IOLockLock(m_lock);
    IOReturn result = m_client || hasFrames() ? waitLocked(&IOAudioEngineUserClient::hasFrames) : kIOReturnNotReady;
    UInt32 frames = 0;
    std::vector<float> samples;
    if (result == kIOReturnSuccess) {
        // One run of consecutive frames a read, so that its sample time places every frame it gives.
        arguments->scalarOutput[0] = headTime();
        arguments->scalarOutput[1] = headAge();
        frames = UInt32(std::min<IOByteCount>({room / frameBytes, m_queued, m_runs.front().frames}));
        samples.resize(size_t(frames) * m_channels);
        pop(samples.data(), frames);
    }
    IOLockUnlock(m_lock);
    const IOByteCount bytes = samples.size() * sizeof(float);
    if (descriptor) {
        descriptor->writeBytes(0, samples.data(), bytes);
        arguments->structureOutputDescriptorSize = UInt32(bytes);
    } else {
        std::copy_n(samples.data(), samples.size(), static_cast<float*>(arguments->structureOutput));
        arguments->structureOutputSize = UInt32(bytes);
    }
    return result;
}

IOReturn IOAudioEngineUserClient::waitLocked(bool (IOAudioEngineUserClient::*ready)() const)
{
    AbsoluteTime now = 0;
    clock_get_uptime(&now);
    AbsoluteTime deadline = 0;
    nanoseconds_to_absolutetime(UInt64(kWaitMilliseconds) * 1000000, &deadline);
    deadline += now;
    while (!(this->*ready)()) {
        if (m_closed || isInactive())
            return kIOReturnNotOpen;
        if (!m_client)
            return kIOReturnNotReady;
        if (m_client->engineStopped())
            return kIOReturnNoDevice;
        if (now >= deadline)
            return kIOReturnTimeout;
        AbsoluteTime slice = 0;
        nanoseconds_to_absolutetime(kWaitSliceNanoseconds, &slice);
        IOLockSleepDeadline(m_lock, &m_queue, std::min(deadline, now + slice), THREAD_UNINT);
        clock_get_uptime(&now);
    }
    return kIOReturnSuccess;
}

// What the program has not written in time plays as silence.
void IOAudioEngineUserClient::render(float* samples, UInt32 frames)
{
    IOLockLock(m_lock);
    pop(samples, std::min(frames, m_queued));
    IOLockWakeup(m_lock, &m_queue, false);
    IOLockUnlock(m_lock);
}

// A program that does not read in time loses the oldest frames; the next read's sample time shows the gap.
void IOAudioEngineUserClient::receive(const float* samples, UInt32 frames, UInt64 sampleTime, AbsoluteTime heardAt)
{
    IOLockLock(m_lock);
    m_stampFrame = sampleTime;
    m_stampTime = heardAt;
    frames = std::min(frames, m_capacity);
    if (m_queued + frames > m_capacity)
        discard(m_queued + frames - m_capacity);
    if (m_runs.empty() || m_runs.back().sampleTime + m_runs.back().frames != sampleTime)
        m_runs.push_back({sampleTime, 0});
    m_runs.back().frames += frames;
    push(samples, frames);
    IOLockWakeup(m_lock, &m_queue, false);
    IOLockUnlock(m_lock);
}

// Under m_lock: the head frame's age, from the last frames received and the sample times between them.
UInt64 IOAudioEngineUserClient::headAge() const
{
    const SInt64 rate = SInt64(m_engine->getSampleRate()->whole);
    if (m_stampTime == 0 || rate <= 0)
        return 0;
    const SInt64 sinceStamp = SInt64(headTime()) - SInt64(m_stampFrame);
    const SInt64 heardAt = SInt64(m_stampTime) + sinceStamp * SInt64(kNanosecondsPerSecond) / rate;
    AbsoluteTime now;
    clock_get_uptime(&now);
    return SInt64(now) > heardAt ? UInt64(SInt64(now) - heardAt) : 0;
}

void IOAudioEngineUserClient::push(const float* samples, UInt32 frames)
{
    for (UInt32 f = 0; f < frames; ++f) {
        const UInt32 slot = (m_head + m_queued + f) % m_capacity;
        std::copy_n(samples + size_t(f) * m_channels, m_channels, &m_queue[size_t(slot) * m_channels]);
    }
    m_queued += frames;
}

void IOAudioEngineUserClient::pop(float* samples, UInt32 frames)
{
    for (UInt32 f = 0; f < frames; ++f) {
        const UInt32 slot = (m_head + f) % m_capacity;
        std::copy_n(&m_queue[size_t(slot) * m_channels], m_channels, samples + size_t(f) * m_channels);
    }
    discard(frames);
}

void IOAudioEngineUserClient::discard(UInt32 frames)
{
    m_head = (m_head + frames) % m_capacity;
    m_queued -= frames;
    for (UInt32 left = frames; left != 0 && !m_runs.empty();) {
        Run& oldest = m_runs.front();
        const UInt32 taken = std::min(left, oldest.frames);
        oldest.sampleTime += taken;
        oldest.frames -= taken;
        left -= taken;
        if (oldest.frames == 0)
            m_runs.pop_front();
    }
}

// The family's client is stopped outside the lock: its last period may be waiting for it.
void IOAudioEngineUserClient::endRun()
{
    if (!m_lock)
        return;
    IOLockLock(m_lock);
    IOAudioEngineClient* client = m_client;
    m_client = nullptr;
    m_head = m_queued = 0;
    m_runs.clear();
    IOLockWakeup(m_lock, &m_queue, false);
    IOLockUnlock(m_lock);
    if (client) {
        client->stop();
        client->release();
    }
}
