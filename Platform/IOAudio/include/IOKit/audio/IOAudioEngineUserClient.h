// The user client of an audio engine: a program plays and records through the family's client side from its own
// process, its samples queued on the connection between its calls and the engine's periods.
#pragma once

#include <IOKit/IOLocks.h>
#include <IOKit/IOUserClient.h>
#include <IOKit/audio/IOAudioTypes.h>
#include <IOAudioEngineMethods.h>

#include <array>
#include <deque>
#include <vector>

class IOAudioEngine;
class IOAudioEngineClient;

class IOAudioEngineUserClient : public IOUserClient {
    OSDeclareDefaultStructors(IOAudioEngineUserClient);

public:
    bool start(IOService* provider) override;
    void stop(IOService* provider) override;
    IOReturn clientClose() override;
    IOReturn externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                            IOExternalMethodDispatch* dispatch, OSObject* target, void* reference) override;

protected:
    void free() override;

private:
    static IOReturn getFormat(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn startEngine(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn stopEngine(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn writeSamples(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn readSamples(OSObject* target, void* reference, IOExternalMethodArguments* arguments);

    IOReturn startRun();
    IOReturn write(IOExternalMethodArguments* arguments);
    IOReturn read(IOExternalMethodArguments* arguments);
    // Under m_lock: waits until `ready` holds, the engine stops under the connection, or the wait ends.
    IOReturn waitLocked(bool (IOAudioEngineUserClient::*ready)() const);
    bool hasRoom() const { return m_queued < m_capacity; }
    bool hasFrames() const { return m_queued > 0; }
    // The engine's periods, on the family client's loop.
    void render(float* samples, UInt32 frames);
    void receive(const float* samples, UInt32 frames, UInt64 sampleTime, AbsoluteTime heardAt);
    // Queue of whole frames: m_queued frames from m_head, wrapping at m_capacity.
    UInt64 headAge() const;
    void push(const float* samples, UInt32 frames);
    void pop(float* samples, UInt32 frames);
    void discard(UInt32 frames);
    UInt64 headTime() const { return m_runs.empty() ? 0 : m_runs.front().sampleTime; }
    void endRun();

    static const std::array<IOExternalMethodDispatch, IOAudioEngineMethods::kNumberOfMethods> s_methods;

    IOAudioEngine* m_engine;
    IOAudioStreamDirection m_direction;
    UInt32 m_channels;
    IOLock* m_lock;
    IOAudioEngineClient* m_client;  // while started
    std::vector<float> m_queue;
    UInt32 m_capacity;
    UInt32 m_head;
    UInt32 m_queued;
    // Input: the queued frames as runs of consecutive sample times, oldest first (the family's client skips frames
    // when it falls behind the engine, so frames received need not follow those queued).
    struct Run {
        UInt64 sampleTime;
        UInt32 frames;
    };
    std::deque<Run> m_runs;
    // Input: the last frames received, their sample time and when the engine heard the first of them.
    UInt64 m_stampFrame;
    AbsoluteTime m_stampTime;
    bool m_closed;
};
