// The methods of an audio engine's user client, shared by the family in the kernel and the audio-device
// interface that programs use.
#pragma once

#include <cstdint>

namespace IOAudioEngineMethods {

enum Selector : uint32_t {
    kGetFormat = 0,     // out: direction (0 output, 1 input), channels, sample rate
    kStart = 1,         // starts the engine (or joins its run) for this connection
    kStop = 2,          // leaves the run; samples not yet played are dropped
    kWriteSamples = 3,  // output: in: interleaved floats, whole frames; out: frames taken
    kReadSamples = 4,   // input: out: interleaved floats, whole frames; the sample time of the first, and how
                        // many nanoseconds before the call returned the engine heard it
    kNumberOfMethods = 5
};

// A write waits at most this long for room, a read for samples (a method may sleep up to a second).
constexpr uint32_t kWaitMilliseconds = 1000;
// The frames a connection keeps between the program and the engine: output, as far as the program renders ahead;
// input, a second, as a program's reading thread may be kept from running that long on a busy computer.
constexpr uint32_t kQueueFrames = 8192;
constexpr uint32_t kInputQueueFrames = 48000;

}  // namespace IOAudioEngineMethods
