#include "MovieFrames.h"

#include "Timeline.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace PremiereHost {

struct MovieFrames::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int stream = -1;
    int64_t decoded = -1;  // index of the frame in `frame`
    bool drained = false;
    ~State()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

MovieFrames& MovieFrames::shared()
{
    static MovieFrames movie;
    return movie;
}

MovieFrames::~MovieFrames() = default;

bool MovieFrames::open(const std::string& path, Timeline& timeline, std::string& why)
{
    std::lock_guard lock(m_mutex);
    auto state = std::make_unique<State>();
    if (avformat_open_input(&state->format, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(state->format, nullptr) < 0) {
        why = "not a movie FFmpeg reads";
        return false;
    }
    const AVCodec* decoder = nullptr;
    state->stream = av_find_best_stream(state->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (state->stream < 0 || !decoder) {
        why = "no video track that can be decoded";
        return false;
    }
    AVStream* stream = state->format->streams[state->stream];
    state->codec = avcodec_alloc_context3(decoder);
    state->frame = av_frame_alloc();
    state->packet = av_packet_alloc();
    if (!state->codec || !state->frame || !state->packet ||
        avcodec_parameters_to_context(state->codec, stream->codecpar) < 0 || avcodec_open2(state->codec, decoder, nullptr) < 0) {
        why = "the decoder cannot be opened";
        return false;
    }
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    int width = stream->codecpar->width, height = stream->codecpar->height;
    if (rate.num <= 0 || rate.den <= 0 || width < 1 || height < 1 || width > 8192 || height > 8192) {
        why = "no usable frame size or rate";
        return false;
    }
    int64_t frames = stream->nb_frames;
    if (frames <= 0 && state->format->duration > 0)
        frames = av_rescale_q(state->format->duration, AVRational{1, AV_TIME_BASE}, av_inv_q(rate));
    timeline.width = width;
    timeline.height = height;
    timeline.timebaseRate = uint32_t(rate.num);
    timeline.timebaseSampleSize = uint32_t(rate.den);
    AVRational aspect = stream->codecpar->sample_aspect_ratio;
    timeline.pixelAspectNum = aspect.num > 0 && aspect.den > 0 ? uint32_t(aspect.num) : 1;
    timeline.pixelAspectDen = aspect.num > 0 && aspect.den > 0 ? uint32_t(aspect.den) : 1;
    timeline.frameCount = std::max<int64_t>(frames, 1);
    timeline.moviePath = path;
    m_state = std::move(state);
    return true;
}

bool MovieFrames::rewind()
{
    if (av_seek_frame(m_state->format, m_state->stream, 0, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(m_state->codec);
    m_state->decoded = -1;
    m_state->drained = false;
    return true;
}

bool MovieFrames::decodeNext()
{
    State& s = *m_state;
    for (;;) {
        int result = avcodec_receive_frame(s.codec, s.frame);
        if (result == 0) {
            ++s.decoded;
            return true;
        }
        if (result != AVERROR(EAGAIN) || s.drained)
            return false;
        result = av_read_frame(s.format, s.packet);
        if (result < 0) {
            s.drained = true;
            avcodec_send_packet(s.codec, nullptr);
            continue;
        }
        if (s.packet->stream_index == s.stream)
            avcodec_send_packet(s.codec, s.packet);
        av_packet_unref(s.packet);
    }
}

bool MovieFrames::picture(int64_t index, int32_t width, int32_t height, Picture& out)
{
    std::lock_guard lock(m_mutex);
    if (!m_state || index < 0 || width < 1 || height < 1)
        return false;
    if (index < m_state->decoded && !rewind())
        return false;
    while (m_state->decoded < index)
        if (!decodeNext())
            return false;
    AVFrame* frame = m_state->frame;
    SwsContext* scale = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), width, height,
                                       AV_PIX_FMT_YUVA444P, SWS_POINT, nullptr, nullptr, nullptr);
    if (!scale)
        return false;
    std::vector<uint8_t> planes(size_t(width) * size_t(height) * 4);
    uint8_t* dst[4] = {planes.data(), planes.data() + size_t(width) * height, planes.data() + size_t(width) * height * 2,
                       planes.data() + size_t(width) * height * 3};
    int strides[4] = {width, width, width, width};
    memset(dst[3], 255, size_t(width) * height);
    sws_scale(scale, frame->data, frame->linesize, 0, frame->height, dst, strides);
    sws_freeContext(scale);
    out = Picture(width, height, Yuva{16, 128, 128, 255});
    for (size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = {dst[0][i], dst[1][i], dst[2][i], dst[3][i]};
    return true;
}

}  // namespace PremiereHost
