// An audio engine: a ring of samples that the hardware plays or records in a loop, the time stamps of its
// loops, its streams and controls, and gated start, stop and format changes.
#pragma once

#include <IOKit/IOService.h>
#include <IOKit/audio/IOAudioTypes.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <vector>

class IOAudioControl;
class IOAudioStream;
class IOCommandGate;
class OSArray;

class IOAudioEngine : public IOService {
    OSDeclareDefaultStructors(IOAudioEngine);

public:
    // The last loop time stamp: how many times the ring was passed and when (machine time, nanoseconds).
    struct LoopTimeStamp {
        UInt32 loopCount;
        AbsoluteTime time;
        UInt32 generation;      // stamps taken since the engine last started; 0 while none
        UInt32 firstLoopCount;    // the loop count of the first of them, where the run's sample time starts
        UInt32 firstSampleFrame;  // the driver's current sample frame at the first of them
        UInt32 sampleFrame;       // and at this one
    };

    bool init(OSDictionary* properties = nullptr) override;
    // Creates the command gate on the work loop (the provider's), then runs initHardware.
    bool start(IOService* provider) override;
    // Stops a running engine (its clients see it stopped), then removes the gate.
    void stop(IOService* provider) override;

    // What a driver provides.
    virtual bool initHardware(IOService* provider);
    virtual UInt32 getCurrentSampleFrame();
    virtual IOReturn performAudioEngineStart();
    virtual IOReturn performAudioEngineStop();
    virtual IOReturn clipOutputSamples(const void* mixBuf, void* sampleBuf, UInt32 firstSampleFrame,
                                       UInt32 numSampleFrames, const IOAudioStreamFormat* format,
                                       IOAudioStream* stream);
    virtual IOReturn convertInputSamples(const void* sampleBuf, void* destBuf, UInt32 firstSampleFrame,
                                         UInt32 numSampleFrames, const IOAudioStreamFormat* format,
                                         IOAudioStream* stream);
    virtual IOReturn performFormatChange(IOAudioStream* stream, const IOAudioStreamFormat* format,
                                         const IOAudioSampleRate* rate);

    // What a driver sets up.
    void setDescription(const char* description);
    void setSampleRate(const IOAudioSampleRate* rate);
    const IOAudioSampleRate* getSampleRate() const { return &m_sampleRate; }
    void setNumSampleFramesPerBuffer(UInt32 frames);
    UInt32 getNumSampleFramesPerBuffer() const { return m_framesPerBuffer; }
    void setInputSampleOffset(UInt32 frames) { m_inputOffset = frames; }
    void setOutputSampleOffset(UInt32 frames) { m_outputOffset = frames; }
    UInt32 getSampleOffset() const { return m_outputOffset ? m_outputOffset : m_inputOffset; }
    // The engine keeps its own reference to each.
    IOReturn addAudioStream(IOAudioStream* stream);
    IOReturn addDefaultAudioControl(IOAudioControl* control);
    IOAudioStream* getAudioStream(IOAudioStreamDirection direction) const;
    unsigned int getControlCount() const;
    IOAudioControl* getControl(unsigned int index) const;
    IOCommandGate* getCommandGate() const { return m_gate; }

    // Safe in primary interrupt context: takes no lock that sleeps. Counts a loop when asked and stamps the
    // given time, or now.
    void takeTimeStamp(bool incrementLoopCount = true, AbsoluteTime* timestamp = nullptr);
    LoopTimeStamp getLoopTimeStamp() const;

    // The family's side, for its clients: the first start and the last stop reach the driver, in the gate.
    IOReturn startAudioEngine();
    IOReturn stopAudioEngine();
    bool isRunning() const { return m_running.load(std::memory_order_acquire); }
    // Changes a stream's format (and the rate, when given) through the driver, in the gate, while stopped.
    IOReturn changeFormat(IOAudioStream* stream, const IOAudioStreamFormat* format, const IOAudioSampleRate* rate);

    // Clients move samples only under this lock held shared and while the engine runs; a stop takes it
    // exclusively, so no clip or conversion is still inside the driver when it stops.
    std::shared_mutex& clientLock() { return m_clientLock; }
    // One client at a time moves samples in or out, as the platform's audio server does from one thread: the
    // drivers' clip and conversion code keeps state of the engine.
    std::mutex& moveLock() { return m_moveLock; }
    // Input is converted once per run, in order, by whichever client comes first, and every client of the run
    // copies it from there: a driver converting from a position of its own sees each frame once, at the pace
    // of the hardware. With moveLock held: converts what lies marginFrames behind `position`, in pieces of at
    // most ioFrames that never cross the end of the ring, and answers the frames of the run converted so far.
    UInt64 convertRunInput(UInt64 position, UInt32 ioFrames, UInt32 marginFrames);
    // With moveLock held: frames of the run converted so far.
    UInt64 runInputConverted() const { return m_runInputFrames; }
    // With moveLock held: the hardware may have written over the frames before `frame` by the time they were
    // converted, since `convertedFrom`; those are answered as lost by runInputLostUntil (the frames converted
    // before it were checked when they were). They are converted all the same, so that the driver's own position
    // keeps in step.
    void markRunInputWrittenOver(UInt64 convertedFrom, UInt64 frame);
    // With moveLock held: the frames of the run before this one were lost in the last conversion that lost any.
    UInt64 runInputLostUntil() const { return m_runInputLostUntil; }
    // With moveLock held: the converted samples of ring frame `frame` (the last ring of the run's frames).
    const float* runInputSamples(UInt32 frame) const;
    // Output likewise: each frame of a run is clipped once, by the first client that reaches it (the driver
    // writes at a position of its own, so a second clip of the same frames would run its writing ahead). With
    // moveLock held: clips the mix's frames [sampleTime, sampleTime + frames), at ring frame `first`, unless the
    // run has clipped past sampleTime already.
    void clipRunOutput(const float* mix, UInt32 first, UInt32 frames, UInt64 sampleTime, IOAudioStream* stream);

protected:
    void free() override;

private:
    IOReturn startGated();
    IOReturn formatGated(IOAudioStream* stream, const IOAudioStreamFormat* format, const IOAudioSampleRate* rate);
    IOReturn stopLocked(bool force);
    void startRunCursors();

    IOCommandGate* m_gate;
    OSArray* m_streams;
    OSArray* m_controls;
    IOAudioSampleRate m_sampleRate;
    UInt32 m_framesPerBuffer;
    UInt32 m_inputOffset;
    UInt32 m_outputOffset;
    unsigned int m_clients;  // in the gate
    std::atomic<bool> m_running;
    std::shared_mutex m_clientLock;
    std::mutex m_moveLock;
    std::vector<float> m_runInput;  // a ring of converted input, under m_moveLock
    UInt64 m_runInputFrames;        // frames of the run converted, under m_moveLock
    UInt64 m_runInputLostUntil;     // frames of the run before it were written over unread, under m_moveLock
    UInt64 m_runOutputFrames;       // the run's sample time clipped up to, under m_moveLock
    // The time stamp, written from interrupt context and read by clients: a sequence count odd while a
    // writer is inside.
    std::atomic<UInt32> m_stampSequence;
    std::atomic<UInt32> m_loopCount;
    std::atomic<AbsoluteTime> m_stampTime;
    std::atomic<UInt32> m_stampGeneration;
    std::atomic<UInt32> m_firstLoopCount;
    std::atomic<UInt32> m_firstSampleFrame;
    std::atomic<UInt32> m_stampSampleFrame;
};
