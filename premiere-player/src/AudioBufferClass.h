// Interleaved 32-bit words of the box's audio channels, for up to maxSampleCount sample frames.
#pragma once

#include <cstdint>
#include <memory>

class AudioBufferClass {
public:
    AudioBufferClass(uint32_t trackCount, uint64_t sampleCount);
    // Interleaves `sampleFrames` samples of the first maxTrackCount planes as the box's words.
    void fill(float* const* planes, uint64_t sampleFrames);

    uint32_t maxTrackCount;
    uint64_t maxSampleCount;
    uint64_t sampleCount = 0;
    uint32_t* data() { return m_data.get(); }

private:
    std::unique_ptr<uint32_t[]> m_data;
};
