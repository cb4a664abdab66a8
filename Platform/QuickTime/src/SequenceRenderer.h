// Renders a video track through a decompressor component installed from outside the layer (a bundle's or one
// registered by a program), which then takes its codec type from FFmpeg: each sample's bytes go through a
// decompression sequence into a world of the context's pixel format.
#pragma once

#include "FFmpeg.h"
#include "MovieRecords.h"

#include <QuickTime/ImageCodec.h>

namespace QuickTimeLayer {

class SequenceRenderer {
public:
    // The component that should decode this codec type instead of libavcodec, or null.
    static Component outsideDecompressor(OSType codecType);
    static std::unique_ptr<SequenceRenderer> open(const std::string& path, const MediaRecord& media, OSErr* error);
    ~SequenceRenderer();

    // Decodes the sample on show at the media time into the buffer (its format and size).
    OSErr render(int64_t mediaTime, CVPixelBufferRef buffer);

private:
    SequenceRenderer(FormatPointer format, const MediaRecord& media);
    OSErr readSample(size_t sample);
    OSErr prepare(CVPixelBufferRef buffer);

    FormatPointer m_format;
    const MediaRecord& m_media;
    PacketPointer m_packet;
    GWorldPtr m_world = nullptr;
    ImageSequence m_sequence = 0;
};

}  // namespace QuickTimeLayer
