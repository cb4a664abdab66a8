/*
 * Turns the host's separate float planes into one interleaved block of box words. The constructor
 * makes zeroed storage for the largest frame, and fill overwrites the host's tracks in it.
 */
#include "AudioBufferClass.h"

#include "AudioFormat.h"
#include "PlayerLog.h"

#include <PremiereHost/PlayerInterface.h>

#include <algorithm>
#include <new>

AudioBufferClass::AudioBufferClass(uint32_t trackCount, uint64_t sampleCount)
    : maxTrackCount(trackCount), maxSampleCount(sampleCount)
{
    m_data.reset(new (std::nothrow) uint32_t[size_t(trackCount) * size_t(sampleCount)]());
    if (!m_data) {
        LogMessage("AudioBufferClass", "Out of memory allocating audio buffers");
        // Zero capacity makes later fills loop over no frames, so the null storage is not written
        // to.
        maxSampleCount = 0;
    }
}

void AudioBufferClass::fill(float* const* planes, uint64_t sampleFrames)
{
    sampleCount = std::min(sampleFrames, maxSampleCount);
    // Tracks beyond the host's planes keep the zeros they were made with.
    const uint32_t hostTracks = std::min<uint32_t>(maxTrackCount, kPlayerAudioPlanes);
    for (uint32_t track = 0; track < hostTracks; ++track) {
        const float* in = planes[track];
        // With 16 tracks, frame 2 of track 3 lands at word 2 * 16 + 3 = 35.
        uint32_t* out = m_data.get() + track;
        for (uint64_t frame = 0; frame < sampleCount; ++frame)
            out[frame * maxTrackCount] = boxAudioWord(in[frame]);
    }
}
