// Movie audio extraction: every sound track decoded, resampled and laid out as the caller's channels ask.
#pragma once

#include "FFmpeg.h"
#include "MovieRecords.h"

#include <mutex>
#include <vector>

namespace QuickTimeLayer {

class AudioExtraction {
public:
    // noSoundTrackInMovieErr for a movie without sound, invalidMovie when its file cannot be read again.
    static OSStatus begin(Movie movie, std::unique_ptr<AudioExtraction>& out);

    OSStatus getProperty(QTPropertyClass propertyClass, QTPropertyID id, ByteCount size, void* value, ByteCount* used);
    OSStatus propertyInfo(QTPropertyClass propertyClass, QTPropertyID id, QTPropertyValueType* type, ByteCount* size);
    OSStatus setProperty(QTPropertyClass propertyClass, QTPropertyID id, ByteCount size, const void* value);
    OSStatus fill(UInt32* frames, AudioBufferList* data, UInt32* flags);

private:
    struct SoundTrack {
        AVStream* stream = nullptr;
        CodecPointer codec;
        SwrPointer resampler;
        uint32_t channels = 0;
        std::vector<std::vector<int32_t>> pending;  // per channel, at the output rate
        int64_t nextPosition = -1;  // output-rate position of the next decoded sample; -1 until the first frame
        bool ended = false;
    };

    AudioExtraction() = default;
    uint32_t discreteChannels() const;
    std::vector<uint8_t> layoutBytes() const;
    OSStatus setFormat(const AudioStreamBasicDescription& format);
    OSStatus setLayout(const AudioChannelLayout* layout, ByteCount size);
    OSStatus seek(const TimeRecord& time);
    bool openResampler(SoundTrack& track);
    bool pump();
    void take(SoundTrack& track, AVFrame* frame);
    size_t available() const;
    bool finished() const;
    bool writeFrames(size_t frames, AudioBufferList* data);
    int32_t sampleFor(size_t outputChannel, size_t frame) const;

    std::mutex m_lock;
    FormatPointer m_format;
    std::vector<SoundTrack> m_tracks;
    PacketPointer m_packet;
    FramePointer m_frame;
    bool m_discrete = false;
    AudioStreamBasicDescription m_output{};
    std::vector<int> m_sources;  // for each output channel, its discrete channel (-1: silence)
    int64_t m_target = 0;        // output-rate position the caller asked for last
};

}  // namespace QuickTimeLayer
