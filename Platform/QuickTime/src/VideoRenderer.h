// Decodes a video track's frames by media time: forward from the last frame while that is cheaper than seeking,
// else from the key frame before the one asked for.
#pragma once

#include "FFmpeg.h"
#include "MovieRecords.h"

namespace QuickTimeLayer {

class VideoRenderer {
public:
    // The renderer of the media's stream in the file; null with codecErr (unreadable) or noCodecErr (no decoder).
    static std::unique_ptr<VideoRenderer> open(const std::string& path, const MediaRecord& media, int threads,
        OSErr* error);

    // The frame on show at the media time (the last sample when past the end); null with the error otherwise.
    const AVFrame* frameAt(int64_t mediaTime, OSErr* error);
    // The 0-based sample on show at the media time.

private:
    VideoRenderer(FormatPointer format, CodecPointer codec, const MediaRecord& media);
    size_t keyBefore(size_t sample) const;
    int64_t presentationTime(size_t sample) const;
    bool seekTo(size_t sample);
    OSErr decodeUntil(int64_t pts);

    FormatPointer m_format;
    CodecPointer m_codec;
    const MediaRecord& m_media;
    AVStream* m_stream;
    PacketPointer m_packet;
    FramePointer m_frame;    // the frame last returned
    FramePointer m_scratch;
    long m_lastSample = -1;  // of m_frame
    bool m_draining = false;
};

}  // namespace QuickTimeLayer
