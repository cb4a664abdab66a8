// Frame-accurate decoding of one video stream on its own reader of the file.
#include "VideoRenderer.h"

#include "TimeScales.h"

#include <algorithm>

namespace QuickTimeLayer {

std::unique_ptr<VideoRenderer> VideoRenderer::open(const std::string& path, const MediaRecord& media, int threads,
    OSErr* error)
{
    FormatPointer format = openFormat(path, false);
    if (!format || media.streamIndex < 0 || static_cast<unsigned>(media.streamIndex) >= format->nb_streams
        || media.samples.empty()) {
        *error = codecErr;
        return nullptr;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = static_cast<int>(i) == media.streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    // Frames are asked for one at a time, often out of order: no pipeline of frames in flight to wait for or drop.
    CodecPointer codec = openDecoder(format->streams[media.streamIndex], threads, true);
    if (!codec) {
        *error = noCodecErr;
        return nullptr;
    }
    auto renderer = std::unique_ptr<VideoRenderer>(new VideoRenderer(std::move(format), std::move(codec), media));
    if (!renderer->m_packet || !renderer->m_frame || !renderer->m_scratch) {
        *error = memFullErr;
        return nullptr;
    }
    *error = noErr;
    return renderer;
}

VideoRenderer::VideoRenderer(FormatPointer format, CodecPointer codec, const MediaRecord& media)
    : m_format(std::move(format))
    , m_codec(std::move(codec))
    , m_media(media)
    , m_stream(m_format->streams[media.streamIndex])
    , m_packet(av_packet_alloc())
    , m_frame(av_frame_alloc())
    , m_scratch(av_frame_alloc())
{
}

size_t VideoRenderer::keyBefore(size_t sample) const
{
    for (size_t i = sample + 1; i-- > 0;)
        if (m_media.samples[i].key)
            return i;
    return 0;
}

int64_t VideoRenderer::presentationTime(size_t sample) const
{
    return m_media.startPts + m_media.samples[sample].displayTime / m_stream->time_base.num;
}

bool VideoRenderer::seekTo(size_t sample)
{
    size_t key = keyBefore(sample);
    avcodec_flush_buffers(m_codec.get());
    m_draining = false;
    return av_seek_frame(m_format.get(), m_stream->index, m_media.samples[key].streamTime, AVSEEK_FLAG_BACKWARD) >= 0;
}

// Decodes until the frame with that presentation time (or the last one before it, when it never comes).
OSErr VideoRenderer::decodeUntil(int64_t pts)
{
    bool haveEarlier = false;
    for (;;) {
        int result = avcodec_receive_frame(m_codec.get(), m_scratch.get());
        if (result == 0) {
            int64_t framePts = m_scratch->best_effort_timestamp;
            if (framePts == AV_NOPTS_VALUE)
                framePts = m_scratch->pts;
            if (framePts > pts && haveEarlier) {
                av_frame_unref(m_scratch.get());
                return noErr;  // the one asked for is missing: the earlier frame stays on show
            }
            av_frame_unref(m_frame.get());
            av_frame_move_ref(m_frame.get(), m_scratch.get());
            if (framePts >= pts)
                return noErr;
            haveEarlier = true;
            continue;
        }
        if (result == AVERROR_EOF)
            return haveEarlier ? noErr : codecErr;
        if (result != AVERROR(EAGAIN))
            return codecErr;
        int read = m_draining ? AVERROR_EOF : av_read_frame(m_format.get(), m_packet.get());
        if (read == AVERROR_EOF) {
            m_draining = true;
            avcodec_send_packet(m_codec.get(), nullptr);
            continue;
        }
        if (read < 0)
            return codecErr;
        if (m_packet->stream_index == m_stream->index) {
            int sent = avcodec_send_packet(m_codec.get(), m_packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(m_packet.get());
                return codecErr;
            }
        }
        av_packet_unref(m_packet.get());
    }
}

const AVFrame* VideoRenderer::frameAt(int64_t mediaTime, OSErr* error)
{
    size_t sample = sampleIndexAt(m_media.samples, mediaTime);
    if (sample >= m_media.intactSamples) {
        *error = eofErr;  // its bytes lie past the end of a file cut short
        return nullptr;
    }
    if (static_cast<long>(sample) == m_lastSample) {
        *error = noErr;
        return m_frame.get();
    }
    // Forward through the stream while no key frame lies between (one frame on decodes on); else seek. At the end
    // of the file the frames after the last one returned are still in the drained decoder: a reordering decoder
    // gives the last frames only there, and a seek would decode the whole group of pictures again for each.
    bool forward = m_lastSample >= 0 && static_cast<long>(sample) > m_lastSample
        && static_cast<long>(keyBefore(sample)) <= m_lastSample + 1;
    *error = forward ? decodeUntil(presentationTime(sample)) : OSErr(codecErr);
    if (*error)
        *error = seekTo(sample) ? decodeUntil(presentationTime(sample)) : OSErr(codecErr);
    if (*error) {
        m_lastSample = -1;
        return nullptr;
    }
    m_lastSample = static_cast<long>(sample);
    return m_frame.get();
}

}  // namespace QuickTimeLayer
