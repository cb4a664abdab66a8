// The audio server's side of one engine for one client: on its own work loop, paced by the engine's loop time
// stamps on the machine clock, it mixes the client's output into the engine ahead of the engine's position
// through clipOutputSamples, or reads the input behind it through convertInputSamples.
#pragma once

#include <IOKit/audio/IOAudioEngine.h>
#include <IOKit/audio/IOAudioTypes.h>
#include <libkern/c++/OSObject.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

class IOAudioStream;
class IOTimerEventSource;
class IOWorkLoop;

class IOAudioEngineClient : public OSObject {
    OSDeclareDefaultStructors(IOAudioEngineClient);

public:
    // Sample time: frames since the engine's run began. Samples are interleaved floats, the stream's channels.
    using OutputRender = std::function<void(float* samples, UInt32 frames, UInt64 sampleTime)>;
    using InputReceive = std::function<void(const float* samples, UInt32 frames, UInt64 sampleTime)>;

    // A client of `engine` that moves ioFrames per period and keeps marginFrames between itself and the engine's
    // position: output clipped that far ahead, input read that far behind (at least a block of the hardware).
    // Null when the engine has no stream for that direction.
    static IOAudioEngineClient* withEngine(IOAudioEngine* engine, IOAudioStreamDirection direction,
                                           UInt32 ioFrames = 512, UInt32 marginFrames = 2048);

    // Starts the engine (or joins its run) and the periodic work; the engine's refusal is returned as is.
    IOReturn startOutput(OutputRender render);
    IOReturn startInput(InputReceive receive);
    // Ends the periodic work, then leaves the engine's run. Also done by release.
    void stop();

    // True once the engine stopped under the client (its device went away); the client then does nothing.
    bool engineStopped() const { return m_engineStopped.load(std::memory_order_acquire); }
    // When the engine passed frame `sampleTime` of its run, by its last loop time stamp (0 before the first).
    // Input: from the client's own periods (its receive callback), which keep the stamps it reads.
    AbsoluteTime timeOfFrame(UInt64 sampleTime) const;
    // Frames clipped or read so far.
    UInt64 framesDone() const { return m_done.load(std::memory_order_acquire); }
    // Frames the client skipped because it fell behind the engine, or joined its run late (input).
    UInt64 framesSkipped() const { return m_skipped.load(std::memory_order_acquire); }

protected:
    void free() override;

private:
    bool initWithEngine(IOAudioEngine* engine, IOAudioStreamDirection direction, UInt32 ioFrames,
                        UInt32 marginFrames);
    IOReturn startPeriodicWork();
    static void periodElapsed(OSObject* owner, IOTimerEventSource* timer);
    bool enginePosition(UInt64* frames, bool* sure, UInt64* written = nullptr) const;
    UInt64 loopFrames(const IOAudioEngine::LoopTimeStamp& stamp) const;
    UInt64 stampFrame(const IOAudioEngine::LoopTimeStamp& stamp) const;
    UInt64 inputWritten(const IOAudioEngine::LoopTimeStamp& stamp) const;
    AbsoluteTime loopTime(UInt32 loopCount, AbsoluteTime stampTime) const;
    void keepLoopTime(UInt32 loopCount, AbsoluteTime stampTime);
    void mixOutput(UInt64 position);
    void readInput(UInt64 position);
    UInt64 writtenOverUntil() const;
    bool whileRunning(const std::function<void()>& move);
    void armNextPeriod();

    IOAudioEngine* m_engine;
    IOAudioStream* m_stream;
    IOAudioStreamDirection m_direction;
    UInt32 m_ioFrames;
    UInt32 m_marginFrames;
    UInt32 m_ringFrames;
    UInt32 m_channels;
    UInt32 m_rate;
    std::vector<float> m_samples;  // the mix buffer (output, the ring's size) or the input buffer
    OutputRender m_render;
    InputReceive m_receive;
    IOWorkLoop* m_loop;
    IOTimerEventSource* m_timer;
    AbsoluteTime m_startTime;
    UInt64 m_periods;
    bool m_joined;
    std::atomic<bool> m_engineStopped;
    std::atomic<UInt64> m_done;
    std::atomic<UInt64> m_skipped;
    // An input client's last loop stamps, newest last: the loops a late stamp follows tell when it ended.
    static constexpr size_t kLoopsKept = 4;
    struct KeptLoop {
        UInt32 loopCount;
        AbsoluteTime time;
    };
    std::array<KeptLoop, kLoopsKept> m_keptLoops;
    size_t m_loopsKept;
    // The frames of the run an input driver was last seen to have written (on the client's loop only).
    mutable UInt64 m_writtenSeen;
};
