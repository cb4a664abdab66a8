/*
 * Lays out one block as a list header followed by its samples in a single allocation, and restores
 * the buffer's byte size each time the data address is handed out.
 */
#include "AudioSamples.h"

#include <new>

namespace {

size_t roundUp16(size_t bytes)
{
    return (bytes + 15) & ~size_t(15);
}

} // namespace

AudioSamples* AudioSamples::samplesWithAudioStreamDescription(const AudioStreamBasicDescription& format,
                                                              uint32_t blockFrames)
{
    // 1601 frames of 8 bytes are 12808 bytes, rounded up to a capacity of 12816.
    const size_t capacity = roundUp16(size_t(blockFrames) * format.mBytesPerPacket);
    const size_t header = roundUp16(sizeof(AudioBufferList));
    auto* samples = new AudioSamples;
    samples->m_storage.reset(new (std::nothrow) uint8_t[header + capacity]());
    // The list keeps its byte size in 32 bits, so a larger capacity is refused.
    if (!samples->m_storage || capacity > UINT32_MAX) {
        samples->release();
        return nullptr;
    }
    samples->m_audioBufferList = reinterpret_cast<AudioBufferList*>(samples->m_storage.get());
    samples->m_audioBufferList->mNumberBuffers = 1;
    samples->m_audioBufferList->mBuffers[0].mNumberChannels = format.mChannelsPerFrame;
    samples->m_audioBufferList->mBuffers[0].mData = samples->m_storage.get() + header;
    samples->m_audioBufferSize = uint32_t(capacity);
    samples->resetAudioBufferList();
    return samples;
}

void AudioSamples::resetAudioBufferList()
{
    // This is the rounded capacity, not the length of the valid samples, which the frame count
    // gives.
    m_audioBufferList->mBuffers[0].mDataByteSize = m_audioBufferSize;
}

void* AudioSamples::getAddress(uint32_t* sampleFrames)
{
    resetAudioBufferList();
    *sampleFrames = m_numberOfSamples;
    return m_audioBufferList->mBuffers[0].mData;
}
