// The audio server's client side of an engine: output mixed ahead of the engine, input read behind it, each
// period on the client's own loop, positions taken from the engine's loop time stamps.
#include <IOKit/IOTimerEventSource.h>
#include <IOKit/IOWorkLoop.h>
#include <IOKit/audio/IOAudioEngine.h>
#include <IOKit/audio/IOAudioEngineClient.h>
#include <IOKit/audio/IOAudioStream.h>

#include <algorithm>
#include <mutex>

#define super OSObject
OSDefineMetaClassAndStructors(IOAudioEngineClient, OSObject)

namespace {
constexpr UInt64 kNanosecondsPerSecond = 1000000000;
}

IOAudioEngineClient* IOAudioEngineClient::withEngine(IOAudioEngine* engine, IOAudioStreamDirection direction,
                                                     UInt32 ioFrames, UInt32 marginFrames)
{
    auto* client = new IOAudioEngineClient;
    if (!client->initWithEngine(engine, direction, ioFrames, marginFrames)) {
        client->release();
        return nullptr;
    }
    return client;
}

bool IOAudioEngineClient::initWithEngine(IOAudioEngine* engine, IOAudioStreamDirection direction, UInt32 ioFrames,
                                         UInt32 marginFrames)
{
    if (!super::init() || !engine || ioFrames == 0)
        return false;
    IOAudioStream* stream = engine->getAudioStream(direction);
    const UInt32 ringFrames = engine->getNumSampleFramesPerBuffer();
    if (!stream || !stream->getSampleBuffer() || ringFrames == 0 || engine->getSampleRate()->whole == 0 ||
        stream->getFormat()->fNumChannels == 0 || marginFrames >= ringFrames)
        return false;
    m_engine = engine;
    m_engine->retain();
    m_stream = stream;
    m_direction = direction;
    m_ioFrames = std::min(ioFrames, ringFrames);
    m_marginFrames = marginFrames;
    m_ringFrames = ringFrames;
    m_channels = stream->getFormat()->fNumChannels;
    m_rate = engine->getSampleRate()->whole;
    const UInt32 frames = direction == kIOAudioStreamDirectionOutput ? ringFrames : m_ioFrames;
    m_samples.assign(size_t(frames) * m_channels, 0.0f);
    return true;
}

void IOAudioEngineClient::free()
{
    stop();
    OSSafeReleaseNULL(m_engine);
    super::free();
}

IOReturn IOAudioEngineClient::startOutput(OutputRender render)
{
    if (m_direction != kIOAudioStreamDirectionOutput || !render || m_loop)
        return kIOReturnBadArgument;
    m_render = std::move(render);
    return startPeriodicWork();
}

IOReturn IOAudioEngineClient::startInput(InputReceive receive)
{
    if (m_direction != kIOAudioStreamDirectionInput || !receive || m_loop)
        return kIOReturnBadArgument;
    m_receive = std::move(receive);
    return startPeriodicWork();
}

IOReturn IOAudioEngineClient::startPeriodicWork()
{
    const IOReturn result = m_engine->startAudioEngine();
    if (result != kIOReturnSuccess)
        return result;
    m_joined = true;
    m_loop = IOWorkLoop::workLoop();
    m_timer = IOTimerEventSource::timerEventSource(this, periodElapsed);
    if (!m_loop || !m_timer || m_loop->addEventSource(m_timer) != kIOReturnSuccess) {
        stop();
        return kIOReturnNoMemory;
    }
    clock_get_uptime(&m_startTime);
    m_periods = 0;
    m_timer->wakeAtTime(m_startTime);
    return kIOReturnSuccess;
}

void IOAudioEngineClient::stop()
{
    if (m_timer) {
        m_timer->cancelTimeout();
        if (m_loop)
            m_loop->removeEventSource(m_timer);
        OSSafeReleaseNULL(m_timer);
    }
    OSSafeReleaseNULL(m_loop);
    if (m_joined && !engineStopped())
        m_engine->stopAudioEngine();
    m_joined = false;
}

// Periods are counted from the start on exact deadlines, so the pacing does not drift from the machine clock.
void IOAudioEngineClient::armNextPeriod()
{
    ++m_periods;
    m_timer->wakeAtTime(m_startTime + m_periods * m_ioFrames * kNanosecondsPerSecond / m_rate);
}

void IOAudioEngineClient::periodElapsed(OSObject* owner, IOTimerEventSource*)
{
    auto* client = static_cast<IOAudioEngineClient*>(owner);
    UInt64 position = 0;
    bool sure = false;
    if (client->enginePosition(&position, &sure)) {
        if (client->m_direction == kIOAudioStreamDirectionOutput)
            client->mixOutput(position);
        else
            client->readInput(position);
    }
    if (!client->m_engine->isRunning())
        client->m_engineStopped.store(true, std::memory_order_release);
    if (!client->engineStopped())
        client->armNextPeriod();
}

// Frames the engine has passed since the first stamp of its run: whole loops, then the time since the last
// stamp at the nominal rate, at most one more ring (the stamps stopped coming: the position is then not sure).
bool IOAudioEngineClient::enginePosition(UInt64* frames, bool* sure) const
{
    const IOAudioEngine::LoopTimeStamp stamp = m_engine->getLoopTimeStamp();
    if (stamp.generation == 0)
        return false;
    AbsoluteTime now;
    clock_get_uptime(&now);
    const UInt64 elapsed = now > stamp.time ? now - stamp.time : 0;
    const UInt64 sinceStamp = std::min<UInt64>(elapsed * m_rate / kNanosecondsPerSecond, m_ringFrames);
    *sure = sinceStamp < m_ringFrames;
    *frames = UInt64(stamp.loopCount - stamp.firstLoopCount) * m_ringFrames + sinceStamp;
    return true;
}

// The first frame of the run the engine has surely not written over yet, by its position taken now (after a
// conversion, so that it covers the conversion's time): a ring behind it, less a period for the position's error
// (a loop is stamped when its interrupt is served, after the hardware moved on). 0 when the position is not sure.
UInt64 IOAudioEngineClient::writtenOverUntil() const
{
    UInt64 position = 0;
    bool sure = false;
    if (!enginePosition(&position, &sure) || !sure || position + m_ioFrames <= m_ringFrames)
        return 0;
    return position + m_ioFrames - m_ringFrames;
}

AbsoluteTime IOAudioEngineClient::timeOfFrame(UInt64 sampleTime) const
{
    const IOAudioEngine::LoopTimeStamp stamp = m_engine->getLoopTimeStamp();
    if (stamp.generation == 0)
        return 0;
    const UInt64 stampFrame = UInt64(stamp.loopCount - stamp.firstLoopCount) * m_ringFrames;
    if (sampleTime >= stampFrame)
        return stamp.time + (sampleTime - stampFrame) * kNanosecondsPerSecond / m_rate;
    const UInt64 before = (stampFrame - sampleTime) * kNanosecondsPerSecond / m_rate;
    return stamp.time > before ? stamp.time - before : 0;
}

// Runs `move` with the engine held running; false (nothing moved) once it stopped.
bool IOAudioEngineClient::whileRunning(const std::function<void()>& move)
{
    std::shared_lock<std::shared_mutex> running(m_engine->clientLock());
    if (!m_engine->isRunning())
        return false;
    std::lock_guard<std::mutex> alone(m_engine->moveLock());
    move();
    return true;
}

void IOAudioEngineClient::mixOutput(UInt64 position)
{
    UInt64 done = framesDone();
    if (done < position) {
        // Fallen behind the engine: what it already played is dropped, and the client jumps to its position.
        m_skipped.fetch_add(position - done, std::memory_order_relaxed);
        done = position;
    }
    while (done < position + m_marginFrames) {
        const UInt32 first = UInt32(done % m_ringFrames);
        const UInt32 frames = std::min(m_ioFrames, m_ringFrames - first);
        float* mix = m_samples.data() + size_t(first) * m_channels;
        std::fill(mix, mix + size_t(frames) * m_channels, 0.0f);
        m_render(mix, frames, done);
        const bool clipped =
            whileRunning([&] { m_engine->clipRunOutput(m_samples.data(), first, frames, done, m_stream); });
        if (!clipped)
            return;
        done += frames;
        m_done.store(done, std::memory_order_release);
    }
}

// Input is converted the margin behind the engine's position, so the engine has finished the frames read, once
// for the whole run; the client copies what the run has converted. A client that joined the run late, or fell
// more than a ring behind, goes on from the run's newest frames; frames the engine wrote over before they were
// converted (the clients came that late) are skipped, so that every frame handed out is the one its time says.
void IOAudioEngineClient::readInput(UInt64 position)
{
    UInt64 done = framesDone();
    for (;;) {
        UInt32 frames = 0;
        const bool read = whileRunning([&] {
            const UInt64 from = m_engine->runInputConverted();
            const UInt64 converted = m_engine->convertRunInput(position, m_ioFrames, m_marginFrames);
            if (converted > from)
                m_engine->markRunInputWrittenOver(from, writtenOverUntil());
            const UInt64 lostUntil = std::min(m_engine->runInputLostUntil(), converted);
            if (done < lostUntil) {
                m_skipped.fetch_add(lostUntil - done, std::memory_order_relaxed);
                done = lostUntil;
            }
            if (converted > done + m_ringFrames) {
                m_skipped.fetch_add(converted - done, std::memory_order_relaxed);
                done = converted;
            }
            const UInt32 first = UInt32(done % m_ringFrames);
            const UInt64 ready = converted > done ? converted - done : 0;
            frames = UInt32(std::min<UInt64>({m_ioFrames, m_ringFrames - first, ready}));
            const float* samples = m_engine->runInputSamples(first);
            std::copy(samples, samples + size_t(frames) * m_channels, m_samples.begin());
        });
        if (!read)
            return;
        if (frames != 0)
            m_receive(m_samples.data(), frames, done);
        done += frames;
        m_done.store(done, std::memory_order_release);
        if (frames == 0)
            return;
    }
}
