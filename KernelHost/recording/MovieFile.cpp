// The recorder's movie file on libavformat: stream parameters set by hand, packets written as they come, no codec.
#include "MovieFile.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace KernelHost {

namespace {

// FFmpeg's 'v210' decoder takes lines padded to groups of 48 pixels (128 bytes); 8-bit lines are 2 bytes a pixel.
size_t rowBytesOf(const MovieFile::Format& format)
{
    if (format.packing == 3)
        return size_t((format.width + 47) / 48) * 128;
    return size_t(format.width + format.width % 2) * 2;
}

}  // namespace

std::unique_ptr<MovieFile> MovieFile::create(const std::string& path, const Format& format, std::string& error)
{
    std::unique_ptr<MovieFile> movie(new MovieFile);
    movie->m_rowBytes = rowBytesOf(format);
    movie->m_pictureBytes = movie->m_rowBytes * size_t(format.height);
    int code = avformat_alloc_output_context2(&movie->m_context, nullptr, "mov", path.c_str());
    if (code < 0 || !movie->m_context) {
        error = path + ": " + (movie->fail("cannot make a movie", code), movie->m_error);
        return nullptr;
    }
    movie->m_video = avformat_new_stream(movie->m_context, nullptr);
    movie->m_audio = avformat_new_stream(movie->m_context, nullptr);
    if (!movie->m_video || !movie->m_audio) {
        error = path + ": out of memory";
        return nullptr;
    }
    AVCodecParameters* video = movie->m_video->codecpar;
    video->codec_type = AVMEDIA_TYPE_VIDEO;
    if (format.packing == 3) {
        video->codec_id = AV_CODEC_ID_V210;
    } else {
        video->codec_id = AV_CODEC_ID_RAWVIDEO;
        video->format = format.packing == 2 ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_UYVY422;
        video->codec_tag = format.packing == 2 ? MKTAG('y', 'u', 'v', 's') : MKTAG('2', 'v', 'u', 'y');
    }
    video->width = format.width;
    video->height = format.height;
    video->field_order = !format.interlaced ? AV_FIELD_PROGRESSIVE : format.upperFieldFirst ? AV_FIELD_TT : AV_FIELD_BB;
    movie->m_video->time_base = AVRational{int(format.rateDenominator), int(format.rateNumerator)};
    movie->m_video->avg_frame_rate = AVRational{int(format.rateNumerator), int(format.rateDenominator)};

    AVCodecParameters* audio = movie->m_audio->codecpar;
    audio->codec_type = AVMEDIA_TYPE_AUDIO;
    audio->codec_id = AV_CODEC_ID_PCM_S32LE;
    audio->sample_rate = kSampleRate;
    av_channel_layout_default(&audio->ch_layout, kAudioChannels);
    audio->bits_per_coded_sample = 32;
    audio->block_align = 4 * kAudioChannels;
    movie->m_audio->time_base = AVRational{1, kSampleRate};

    code = avio_open(&movie->m_context->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (code >= 0)
        code = avformat_write_header(movie->m_context, nullptr);
    if (code < 0) {
        error = path + ": " + (movie->fail("cannot be written", code), movie->m_error);
        return nullptr;
    }
    movie->m_headerWritten = true;
    return movie;
}

MovieFile::~MovieFile()
{
    finish();
    if (m_context && m_context->pb)
        avio_closep(&m_context->pb);
    avformat_free_context(m_context);
}

bool MovieFile::fail(const char* what, int code)
{
    if (m_error.empty()) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, text, sizeof text);
        m_error = std::string(what) + " (" + text + ")";
    }
    return false;
}

bool MovieFile::write(AVStream* stream, const void* bytes, size_t size, int64_t pts, int64_t duration)
{
    if (!m_headerWritten || m_finished || !m_error.empty())
        return false;
    AVPacket* packet = av_packet_alloc();
    int code = packet ? av_new_packet(packet, int(size)) : AVERROR(ENOMEM);
    if (code >= 0) {
        memcpy(packet->data, bytes, size);
        packet->stream_index = stream->index;
        packet->pts = packet->dts = pts;
        packet->duration = duration;
        packet->flags |= AV_PKT_FLAG_KEY;
        // The stream's time base is ours until the header is written; the muxer may have changed it.
        av_packet_rescale_ts(packet, stream == m_video ? AVRational{m_video->avg_frame_rate.den,
                                                                    m_video->avg_frame_rate.num}
                                                       : AVRational{1, kSampleRate},
                             stream->time_base);
        code = av_interleaved_write_frame(m_context, packet);
    }
    av_packet_free(&packet);
    return code >= 0 || fail("a write failed", code);
}

bool MovieFile::writePicture(const std::vector<uint8_t>& picture, int64_t frame)
{
    if (picture.size() != m_pictureBytes)
        return false;
    return write(m_video, picture.data(), picture.size(), frame, 1);
}

bool MovieFile::writeAudio(const int32_t* samples, size_t frames, int64_t sample)
{
    return frames == 0 || write(m_audio, samples, frames * 4 * kAudioChannels, sample, int64_t(frames));
}

bool MovieFile::finish()
{
    if (m_headerWritten && !m_finished) {
        m_finished = true;
        int code = av_interleaved_write_frame(m_context, nullptr);
        if (code >= 0)
            code = av_write_trailer(m_context);
        if (code < 0)
            fail("the movie could not be finished", code);
    }
    return m_error.empty();
}

}  // namespace KernelHost
