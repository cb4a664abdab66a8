// One block of extracted audio: an audio buffer list with one interleaved buffer, its data right behind the list
// header in one zero-filled allocation.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>
#include <Foundation/NSObject.h>

#include <cstdint>
#include <memory>

class AudioSamples : public NSObject
{
public:
    // Null when the block cannot be allocated.
    static AudioSamples* samplesWithAudioStreamDescription(const AudioStreamBasicDescription& format,
                                                           uint32_t blockFrames);

    AudioBufferList* getAudioBufferList() { return m_audioBufferList; }
    // The data of buffer 0, after its byte size is set back to the capacity.
    void* getAddress(uint32_t* sampleFrames);
    uint32_t numberOfSamples() const { return m_numberOfSamples; }
    void setNumberOfSamples(uint32_t frames) { m_numberOfSamples = frames; }
    void resetAudioBufferList();

private:
    AudioSamples() = default;
    ~AudioSamples() override = default;

    std::unique_ptr<uint8_t[]> m_storage;
    AudioBufferList* m_audioBufferList = nullptr;
    uint32_t m_numberOfSamples = 0;
    uint32_t m_audioBufferSize = 0;
};
