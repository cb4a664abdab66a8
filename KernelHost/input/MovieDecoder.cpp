// Decoding with libavformat and libavcodec, pictures fitted with libswscale, audio with libswresample.
#include "MovieDecoder.h"

#include <Emulator/MovingInput.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/timecode.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace KernelHost {

namespace {

// Larger pictures than any raster of the box, or more audio channels than it has inputs, are not taken.
constexpr int kMaxDimension = 8192;
constexpr int kMaxSampleRate = 768000;
// Packets read for one frame before the file is taken as undecodable.
constexpr int kMaxPacketsPerFrame = 10000;
// The box's 8-bit packings (Emulator/Pixels.h): Y Cb Y Cr and Cb Y Cr Y bytes.
constexpr int kYuyv = 0;
constexpr int kUyvy = 2;
// Threads of a picture's decode: a 1080 frame decodes within its period on a busy machine.
constexpr int kVideoThreads = 4;

// A stream of pictures that each decode alone: its codec has no other kind (FFmpeg's descriptor says so), or every
// packet the file's index lists is a key frame (MPEG-2 has both kinds, and its descriptor says nothing of a stream
// of intra frames alone).
bool isIntraOnly(AVStream* stream)
{
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(stream->codecpar->codec_id);
    if (descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY))
        return true;
    const int packets = avformat_index_get_entries_count(stream);
    for (int i = 0; i < packets; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (!entry || !(entry->flags & AVINDEX_KEYFRAME))
            return false;
    }
    return packets > 0;
}

// A video decoder decodes with threads: intra-coded pictures by slices and without delay (no picture waits for a
// later one it could be shown after), so that a picture comes out of the decoder with its own packet and the one
// passed over is simply not sent; others by frames as well.
AVCodecContext* openDecoder(AVStream* stream, bool intraOnly)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (context && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        context->thread_count = kVideoThreads;
        if (intraOnly) {
            context->thread_type = FF_THREAD_SLICE;
            context->flags |= AV_CODEC_FLAG_LOW_DELAY;
        }
    }
    if (context && (avcodec_parameters_to_context(context, stream->codecpar) < 0 ||
                    avcodec_open2(context, codec, nullptr) < 0))
        avcodec_free_context(&context);
    return context;
}

}  // namespace

std::unique_ptr<MovieDecoder> MovieDecoder::open(const std::string& path, const Emulator::StandardRaster& raster,
                                                 std::string& error)
{
    std::unique_ptr<MovieDecoder> decoder(new MovieDecoder);
    decoder->m_raster = raster;
    decoder->m_packet = av_packet_alloc();
    decoder->m_frame = av_frame_alloc();
    if (!decoder->m_packet || !decoder->m_frame) {
        error = "out of memory";
        return nullptr;
    }
    decoder->m_format = avformat_alloc_context();
    if (!decoder->m_format) {
        error = "out of memory";
        return nullptr;
    }
    if (avformat_open_input(&decoder->m_format, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(decoder->m_format, nullptr) < 0) {
        error = path + ": not a movie FFmpeg reads";
        return nullptr;
    }
    if (!decoder->openVideo(error)) {
        error = path + ": " + error;
        return nullptr;
    }
    decoder->openAudio();
    decoder->findTimecode();
    return decoder;
}

MovieDecoder::~MovieDecoder()
{
    for (AVFrame* picture : m_pictures)
        av_frame_free(&picture);
    for (AVPacket* packet : m_intraPackets)
        av_packet_free(&packet);
    av_frame_free(&m_given);
    av_frame_free(&m_fitted);
    sws_freeContext(m_scaler);
    swr_free(&m_resampler);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_video);
    avcodec_free_context(&m_audio);
    avformat_close_input(&m_format);
}

bool MovieDecoder::openVideo(std::string& error)
{
    m_videoStream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_videoStream < 0 || unsigned(m_videoStream) >= m_format->nb_streams) {
        error = "no video stream";
        return false;
    }
    const AVCodecParameters* video = m_format->streams[m_videoStream]->codecpar;
    if (video->width <= 0 || video->height <= 0 || video->width > kMaxDimension || video->height > kMaxDimension) {
        error = "a picture size the input does not take";
        return false;
    }
    m_intraOnly = isIntraOnly(m_format->streams[m_videoStream]);
    m_video = openDecoder(m_format->streams[m_videoStream], m_intraOnly);
    if (!m_video) {
        error = "no decoder for its video";
        return false;
    }
    return true;
}

// Audio is optional: a movie without audio (or with more channels than the box's inputs) brings silence.
void MovieDecoder::openAudio()
{
    m_audioStream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, m_videoStream, nullptr, 0);
    if (m_audioStream < 0 || unsigned(m_audioStream) >= m_format->nb_streams)
        return;
    const AVCodecParameters* audio = m_format->streams[m_audioStream]->codecpar;
    const int channels = audio->ch_layout.nb_channels;
    if (channels <= 0 || channels > kChannels || audio->sample_rate <= 0 || audio->sample_rate > kMaxSampleRate)
        return;
    m_audio = openDecoder(m_format->streams[m_audioStream], false);
    AVChannelLayout out{};
    av_channel_layout_default(&out, channels);
    if (!m_audio ||
        swr_alloc_set_opts2(&m_resampler, &out, AV_SAMPLE_FMT_S32, kSampleRate, &m_audio->ch_layout,
                            m_audio->sample_fmt, m_audio->sample_rate, 0, nullptr) < 0 ||
        swr_init(m_resampler) < 0) {
        avcodec_free_context(&m_audio);
        swr_free(&m_resampler);
        return;
    }
    m_audioChannels = channels;
}

// The timecode of the movie's first frame: its video stream's, another stream's (a timecode track) or the file's.
void MovieDecoder::findTimecode()
{
    const AVDictionaryEntry* entry = av_dict_get(m_format->streams[m_videoStream]->metadata, "timecode", nullptr, 0);
    for (unsigned i = 0; !entry && i < m_format->nb_streams; ++i)
        entry = av_dict_get(m_format->streams[i]->metadata, "timecode", nullptr, 0);
    if (!entry)
        entry = av_dict_get(m_format->metadata, "timecode", nullptr, 0);
    AVTimecode timecode{};
    AVRational rate{int(m_raster.rateNumerator), int(m_raster.rateDenominator)};
    if (!entry || av_timecode_init_from_string(&timecode, rate, entry->value, nullptr) < 0 || timecode.fps == 0)
        return;
    m_timecodeStart = uint64_t(timecode.start);
    m_timecodeRate = int(timecode.fps);
    m_timecodeDropFrame = timecode.flags & AV_TIMECODE_FLAG_DROPFRAME;
}

bool MovieDecoder::fail(const std::string& what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    m_error = what + " (" + text + ")";
    return false;
}

bool MovieDecoder::scale(int format, uint8_t* const planes[], const int strides[])
{
    const AVFrame& frame = *m_given;
    m_scaler = sws_getCachedContext(m_scaler, frame.width, frame.height, AVPixelFormat(frame.format), m_raster.width,
                                    m_raster.height, AVPixelFormat(format), SWS_BILINEAR, nullptr, nullptr, nullptr);
    return m_scaler &&
           sws_scale(m_scaler, frame.data, frame.linesize, 0, frame.height, planes, strides) == m_raster.height;
}

// The box's sampling, 4:2:2 at 10 bits, planar (m_fitted): a source of that kind and size is copied.
bool MovieDecoder::fit()
{
    const int width = m_raster.width, height = m_raster.height;
    if (!m_fitted || m_fitted->width != width || m_fitted->height != height) {
        av_frame_free(&m_fitted);
        m_fitted = av_frame_alloc();
        if (!m_fitted)
            return false;
        m_fitted->width = width;
        m_fitted->height = height;
        m_fitted->format = AV_PIX_FMT_YUV422P10LE;
        if (av_frame_get_buffer(m_fitted, 0) < 0) {
            av_frame_free(&m_fitted);
            return false;
        }
    }
    return scale(AV_PIX_FMT_YUV422P10LE, m_fitted->data, m_fitted->linesize);
}

namespace {

// Line y of a planar 4:2:2 10-bit frame as colours, each pixel pair sharing its chroma.
void fittedLine(const AVFrame& fitted, int y, Emulator::Colour* line)
{
    const auto row = [&](int plane) {
        return reinterpret_cast<const uint16_t*>(fitted.data[plane] + size_t(y) * size_t(fitted.linesize[plane]));
    };
    const uint16_t *luma = row(0), *cb = row(1), *cr = row(2);
    for (int x = 0; x < fitted.width; ++x)
        line[x] = {luma[x], cb[x / 2], cr[x / 2]};
}

}  // namespace

// The 8-bit packings are FFmpeg's own pixel formats, which libswscale writes straight into the frame's bytes; the
// 10-bit ones go line by line through one line of colours, which stays in the cache. The picture is never made
// whole.
std::shared_ptr<const std::vector<uint8_t>> MovieDecoder::packed(int format)
{
    if (!m_given)
        return nullptr;
    const size_t bytesPerLine = Emulator::bytesPerLine(m_raster.width, format);
    auto bytes = std::make_shared<std::vector<uint8_t>>(bytesPerLine * size_t(m_raster.height));
    if (format == kYuyv || format == kUyvy) {
        uint8_t* const planes[4] = {bytes->data(), nullptr, nullptr, nullptr};
        const int strides[4] = {int(bytesPerLine), 0, 0, 0};
        return scale(format == kUyvy ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_YUYV422, planes, strides) ? bytes : nullptr;
    }
    if (!fit())
        return nullptr;
    std::vector<Emulator::Colour> line(size_t(m_raster.width));
    for (int y = 0; y < m_raster.height; ++y) {
        fittedLine(*m_fitted, y, line.data());
        Emulator::packLine(line.data(), m_raster.width, format, bytes->data() + size_t(y) * bytesPerLine);
    }
    return bytes;
}

std::shared_ptr<const Emulator::Picture> MovieDecoder::picture()
{
    if (!m_given || !fit())
        return nullptr;
    auto picture = std::make_shared<Emulator::Picture>(m_raster.width, m_raster.height);
    for (int y = 0; y < m_raster.height; ++y)
        fittedLine(*m_fitted, y, &picture->at(0, y));
    return picture;
}

void MovieDecoder::receiveVideo()
{
    while (avcodec_receive_frame(m_video, m_frame) >= 0) {
        const AVFrame& frame = *m_frame;
        const bool damaged = frame.width <= 0 || frame.height <= 0 || frame.width > kMaxDimension ||
                             frame.height > kMaxDimension || frame.format < 0;
        AVFrame* picture = damaged ? nullptr : av_frame_alloc();
        if (picture) {
            av_frame_move_ref(picture, m_frame);
            m_pictures.push_back(picture);
        }
        av_frame_unref(m_frame);  // a damaged frame is left out
    }
}

void MovieDecoder::receiveAudio()
{
    while (avcodec_receive_frame(m_audio, m_frame) >= 0) {
        const int room = swr_get_out_samples(m_resampler, m_frame->nb_samples);
        if (room > 0 && room <= 16 * kSampleRate) {
            std::vector<int32_t> samples(size_t(room) * size_t(m_audioChannels));
            auto* out = reinterpret_cast<uint8_t*>(samples.data());
            const int got = swr_convert(m_resampler, &out, room, const_cast<const uint8_t**>(m_frame->extended_data),
                                        m_frame->nb_samples);
            for (int s = 0; s < std::min(got, room); ++s) {
                for (int c = 0; c < kChannels; ++c)
                    m_samples.push_back(c < m_audioChannels ? samples[size_t(s) * size_t(m_audioChannels) + c] : 0);
            }
        }
        av_frame_unref(m_frame);
    }
}

// One packet read: a picture of a movie of intra-coded pictures is kept undecoded until its frame is known to be
// seen, other packets go into their decoder; at the end of the file, the decoders are drained. False at the end.
bool MovieDecoder::readPacket()
{
    if (av_read_frame(m_format, m_packet) < 0) {
        // Intra-coded pictures are each decoded whole as their frame comes: none waits in the decoder.
        if (!m_intraOnly) {
            avcodec_send_packet(m_video, nullptr);
            receiveVideo();
        }
        if (m_audio) {
            avcodec_send_packet(m_audio, nullptr);
            receiveAudio();
        }
        m_ended = true;
        return false;
    }
    const bool video = m_packet->stream_index == m_videoStream;
    // A packet that is no key frame after all (an index that said otherwise) needs the ones before it.
    if (video && m_intraOnly && !(m_packet->flags & AV_PKT_FLAG_KEY)) {
        m_intraOnly = false;
        while (!m_intraPackets.empty())
            m_pictures.push_back(decodeIntra());
    }
    AVPacket* kept = video && m_intraOnly ? av_packet_clone(m_packet) : nullptr;
    if (kept) {
        m_intraPackets.push_back(kept);
    } else if (video && avcodec_send_packet(m_video, m_packet) >= 0) {
        ++m_decodedPictures;
        receiveVideo();
    } else if (m_audio && m_packet->stream_index == m_audioStream && avcodec_send_packet(m_audio, m_packet) >= 0) {
        receiveAudio();
    }
    av_packet_unref(m_packet);
    return true;
}

// The oldest intra-coded picture kept, decoded (null when it does not decode). A decoder that holds a picture back
// after its packet (none should, told there is no reordering) is drained for it.
AVFrame* MovieDecoder::decodeIntra()
{
    AVPacket* packet = m_intraPackets.front();
    m_intraPackets.pop_front();
    const size_t before = m_pictures.size();
    if (avcodec_send_packet(m_video, packet) >= 0) {
        ++m_decodedPictures;
        receiveVideo();
        if (m_pictures.size() == before) {
            avcodec_send_packet(m_video, nullptr);
            receiveVideo();
            avcodec_flush_buffers(m_video);
        }
    }
    av_packet_free(&packet);
    if (m_pictures.size() == before)
        return nullptr;
    AVFrame* picture = m_pictures.back();
    m_pictures.pop_back();
    return picture;
}

bool MovieDecoder::startAgain()
{
    if (m_framesThisPass == 0)
        return fail("no picture decodes", AVERROR_INVALIDDATA);
    if (av_seek_frame(m_format, -1, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(m_format, -1, INT64_MIN, 0, 0, 0) < 0)
        return fail("the movie cannot start again", AVERROR(EIO));
    avcodec_flush_buffers(m_video);
    if (m_audio)
        avcodec_flush_buffers(m_audio);
    m_ended = false;
    m_framesThisPass = 0;
    return true;
}

bool MovieDecoder::fill(size_t samplesWanted)
{
    for (int packets = 0; packets < kMaxPacketsPerFrame && m_error.empty(); ++packets) {
        if (m_interrupted)
            return fail("the input is closed", AVERROR_EXIT);
        const bool audioThere = !m_audio || m_ended || m_samples.size() >= samplesWanted * kChannels;
        if (pictureThere() && audioThere)
            return true;
        if (m_ended && !pictureThere() && !startAgain())
            return false;
        if (!m_ended)
            readPacket();
    }
    return m_error.empty() ? fail("no picture in the packets read", AVERROR_INVALIDDATA) : false;
}

bool MovieDecoder::next(bool passOver, std::vector<int32_t>& audio, std::optional<Emulator::TimecodeWords>& timecode)
{
    // The audio of frame n's period: samples from n x 48000 / rate on, rounded down, so that none is lost.
    const auto sampleAt = [&](uint64_t frame) {
        return uint64_t((unsigned __int128)frame * kSampleRate * m_raster.rateDenominator / m_raster.rateNumerator);
    };
    const size_t wanted = size_t(sampleAt(m_frameCount + 1) - sampleAt(m_frameCount));
    av_frame_free(&m_given);
    if (!fill(wanted))
        return false;
    if (!m_pictures.empty()) {
        m_given = m_pictures.front();
        m_pictures.pop_front();
    } else if (passOver) {
        av_packet_free(&m_intraPackets.front());
        m_intraPackets.pop_front();
    } else {
        m_given = decodeIntra();
    }
    if (passOver)
        av_frame_free(&m_given);
    audio.assign(wanted * kChannels, 0);
    const size_t available = std::min(m_samples.size(), audio.size());
    std::copy_n(m_samples.begin(), available, audio.begin());
    m_samples.erase(m_samples.begin(), m_samples.begin() + ptrdiff_t(available));
    if (m_ended && !pictureThere())
        m_samples.clear();  // what is left of this pass's audio belongs to no picture
    // The timecode counts the frames of this pass: it starts again with the movie.
    timecode.reset();
    if (m_timecodeStart)
        timecode = Emulator::MovingInput::timecode(*m_timecodeStart + m_framesThisPass, m_timecodeRate,
                                                   m_timecodeDropFrame);
    ++m_framesThisPass;
    ++m_frameCount;
    return true;
}

}  // namespace KernelHost
