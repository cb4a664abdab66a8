// Owners for FFmpeg's objects, and the conversions between its codec identifiers and four-character codes.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QuickTime/ToolboxTypes.h>

#include <memory>
#include <string>

namespace QuickTimeLayer {

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct SwrFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
using FormatPointer = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPointer = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePointer = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPointer = std::unique_ptr<AVPacket, PacketFreer>;
using SwrPointer = std::unique_ptr<SwrContext, SwrFreer>;

// The largest picture decoded (8K UHD): a damaged or hostile header naming a larger one is refused before FFmpeg
// allocates it, rather than have FFmpeg allocate and decode hundreds of megabytes a frame.
constexpr int64_t kLargestPicturePixels = 8192 * 4320;

// Opens the file for reading, with its stream information probed (decoding a little of each stream) unless the
// caller only reads streams it already knows; null when FFmpeg cannot read it. Pictures larger than
// kLargestPicturePixels are not decoded.
FormatPointer openFormat(const std::string& path, bool probe = true);
// A decoder for the stream, opened, with `threads` workers (0: as many as FFmpeg chooses); null when none, or when
// the stream's pictures are larger than kLargestPicturePixels. With
// `withinFrames` the workers share each frame's slices, so that every frame that goes in comes out before the next.
CodecPointer openDecoder(const AVStream* stream, int threads, bool withinFrames = false);
// Sets a decoder's workers before it opens, as openDecoder does.
void setThreads(AVCodecContext* context, int threads, bool withinFrames);
// The four-character code a QuickTime file would give the stream's codec (0 when there is none).
OSType codecTypeOf(const AVCodecParameters* parameters);
// The decoder FFmpeg has for a QuickTime video codec type, or null.
const AVCodec* decoderForCodecType(OSType codecType);

}  // namespace QuickTimeLayer
