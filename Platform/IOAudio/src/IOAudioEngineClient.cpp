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
    m_loopsKept = 0;
    m_writtenSeen = 0;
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
    if (client->m_direction == kIOAudioStreamDirectionInput) {
        const IOAudioEngine::LoopTimeStamp stamp = client->m_engine->getLoopTimeStamp();
        if (stamp.generation != 0)
            client->keepLoopTime(stamp.loopCount, stamp.time);
    }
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

// An input client keeps the last loop stamps it saw, once each.
void IOAudioEngineClient::keepLoopTime(UInt32 loopCount, AbsoluteTime stampTime)
{
    if (m_loopsKept != 0 && m_keptLoops[m_loopsKept - 1].loopCount == loopCount)
        return;
    if (m_loopsKept == kLoopsKept)
        std::move(m_keptLoops.begin() + 1, m_keptLoops.end(), m_keptLoops.begin());
    else
        ++m_loopsKept;
    m_keptLoops[m_loopsKept - 1] = {loopCount, stampTime};
}

// When the loop `loopCount` ended. A loop is stamped when its interrupt is served, after the hardware moved on, so
// a stamp may come late but never early: an input client takes the earliest time that its stamp and those of the
// loops before it, a ring apart at the nominal rate, allow. A late stamp taken as it came would hold the client's
// position back by as much for a whole loop, while the hardware, back on time, writes over the frames not yet read.
// A stamp a ring or more after its time is no late interrupt (the ring would have been passed again meanwhile) but
// the hardware's own restart.
AbsoluteTime IOAudioEngineClient::loopTime(UInt32 loopCount, AbsoluteTime stampTime) const
{
    if (m_direction != kIOAudioStreamDirectionInput)
        return stampTime;
    const UInt64 ringTime = UInt64(m_ringFrames) * kNanosecondsPerSecond / m_rate;
    AbsoluteTime earliest = stampTime;
    for (size_t i = 0; i < m_loopsKept; ++i) {
        const KeptLoop& kept = m_keptLoops[i];
        if (kept.loopCount >= loopCount)
            continue;
        const AbsoluteTime projected = kept.time + UInt64(loopCount - kept.loopCount) * ringTime;
        if (projected < earliest && stampTime - projected < ringTime)
            earliest = projected;
    }
    return earliest;
}

// The run's frames in the whole loops since its first stamp.
UInt64 IOAudioEngineClient::loopFrames(const IOAudioEngine::LoopTimeStamp& stamp) const
{
    return UInt64(stamp.loopCount - stamp.firstLoopCount) * m_ringFrames;
}

// The frame of the run the engine stood at when the stamp's loop ended. Input had the driver's first frames in its
// ring when the run's first loop was stamped: each frame was heard that much before the ring's loops alone say.
UInt64 IOAudioEngineClient::stampFrame(const IOAudioEngine::LoopTimeStamp& stamp) const
{
    const UInt64 frames = loopFrames(stamp);
    return m_direction == kIOAudioStreamDirectionInput ? frames + stamp.firstSampleFrame : frames;
}

// Frames the engine has passed since the first stamp of its run: whole loops, then the time since the loop ended
// at the nominal rate; sure while that is less than a ring (after that, the stamps stopped coming). Output goes no
// further than a ring past the stamp. Input counts the frames the driver had in its ring when it stamped its first
// loop, and goes no further than the margin past the frames the driver has written (`written`): held up, it
// writes nothing for a while, and the client must not read what is not there yet.
bool IOAudioEngineClient::enginePosition(UInt64* frames, bool* sure, UInt64* written) const
{
    for (;;) {
        const IOAudioEngine::LoopTimeStamp stamp = m_engine->getLoopTimeStamp();
        if (stamp.generation == 0)
            return false;
        AbsoluteTime now;
        clock_get_uptime(&now);
        const AbsoluteTime loopEnded = loopTime(stamp.loopCount, stamp.time);
        const UInt64 elapsed = now > loopEnded ? now - loopEnded : 0;
        const auto passed = UInt64((unsigned __int128)elapsed * m_rate / kNanosecondsPerSecond);
        *sure = passed < m_ringFrames;
        if (m_direction != kIOAudioStreamDirectionInput) {
            *frames = stampFrame(stamp) + std::min<UInt64>(passed, m_ringFrames);
            return true;
        }
        const UInt64 driverWritten = inputWritten(stamp);
        // A stamp that came meanwhile may have moved the driver's frame on from the one counted from.
        if (m_engine->getLoopTimeStamp().generation != stamp.generation)
            continue;
        m_writtenSeen = driverWritten;
        *frames = std::min(stampFrame(stamp) + passed, driverWritten + m_marginFrames);
        if (written)
            *written = driverWritten;
        return true;
    }
}

// The frames of the run an input driver has written: its frames only move on, so its current sample frame is the
// first one on from where it stood at the loop stamp, or from what this client saw it write last if that is later
// (the client looks far more often than once a ring).
UInt64 IOAudioEngineClient::inputWritten(const IOAudioEngine::LoopTimeStamp& stamp) const
{
    const UInt64 atStamp = loopFrames(stamp) + stamp.sampleFrame;
    const UInt64 from = std::max(atStamp, m_writtenSeen);
    const UInt32 current = m_engine->getCurrentSampleFrame() % m_ringFrames;
    return from + (current + m_ringFrames - from % m_ringFrames) % m_ringFrames;
}

// The first frame of the run the driver has surely not written over yet, by what it has written now (after a
// conversion, so that it covers the conversion's time): a ring behind, less a period for the block the hardware
// may be writing into the ring at once. 0 when the position is not sure.
UInt64 IOAudioEngineClient::writtenOverUntil() const
{
    UInt64 position = 0;
    UInt64 written = 0;
    bool sure = false;
    if (!enginePosition(&position, &sure, &written) || !sure || written + m_ioFrames <= m_ringFrames)
        return 0;
    return written + m_ioFrames - m_ringFrames;
}

AbsoluteTime IOAudioEngineClient::timeOfFrame(UInt64 sampleTime) const
{
    const IOAudioEngine::LoopTimeStamp stamp = m_engine->getLoopTimeStamp();
    if (stamp.generation == 0)
        return 0;
    const AbsoluteTime loopEnded = loopTime(stamp.loopCount, stamp.time);
    const UInt64 atStamp = stampFrame(stamp);
    if (sampleTime >= atStamp)
        return loopEnded + (sampleTime - atStamp) * kNanosecondsPerSecond / m_rate;
    const UInt64 before = (atStamp - sampleTime) * kNanosecondsPerSecond / m_rate;
    return loopEnded > before ? loopEnded - before : 0;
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
