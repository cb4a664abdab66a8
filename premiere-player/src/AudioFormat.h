// The box's audio: samples per video frame at 48 kHz, and host samples as the box's 24-bit words.
#pragma once

#include <array>
#include <cstdint>

using AudioCadence = std::array<uint32_t, 5>;

AudioCadence audioCadenceForRate(float frameRate);
// A host sample (nominal -1.0 to 1.0) as a signed 24-bit value in the upper 24 bits, clamped; NaN is silence.
uint32_t boxAudioWord(float sample);
