// Opening files and decoders, and matching FFmpeg's codec identifiers with QuickTime's codec types.
#include "FFmpeg.h"

#include <mutex>
#include <vector>

namespace QuickTimeLayer {

FormatPointer openFormat(const std::string& path, bool probe)
{
    // Damaged files are answered with the toolbox's codes; FFmpeg's own account of them would only be noise.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    FormatPointer format(context);
    if (!probe)
        return format;
    std::vector<AVDictionary*> options(context->nb_streams, nullptr);
    for (AVDictionary*& streamOptions : options)
        av_dict_set_int(&streamOptions, "max_pixels", kLargestPicturePixels, 0);
    const int probed = avformat_find_stream_info(context, options.data());
    for (AVDictionary*& streamOptions : options)
        av_dict_free(&streamOptions);
    if (probed < 0)
        return nullptr;
    return format;
}

void setThreads(AVCodecContext* context, int threads, bool withinFrames)
{
#ifdef __SANITIZE_THREAD__
    // FFmpeg's workers hand their work over through atomics of a library built without the thread sanitizer, which
    // it cannot follow: under it, decoders work alone.
    threads = 1;
#endif
    context->thread_count = threads;
    if (withinFrames)
        context->thread_type = FF_THREAD_SLICE;
}

CodecPointer openDecoder(const AVStream* stream, int threads, bool withinFrames)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    CodecPointer context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0)
        return nullptr;
    context->pkt_timebase = stream->time_base;
    context->max_pixels = kLargestPicturePixels;
    setThreads(context.get(), threads, withinFrames);
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return nullptr;
    return context;
}

OSType codecTypeOf(const AVCodecParameters* parameters)
{
    if (parameters->codec_tag && parameters->codec_tag >= 0x20202020)
        return __builtin_bswap32(parameters->codec_tag);  // FFmpeg keeps tags with the first character lowest
    const AVCodecTag* const tables[] = {avformat_get_mov_video_tags(), avformat_get_mov_audio_tags(), nullptr};
    unsigned int tag = 0;
    if (av_codec_get_tag2(tables, parameters->codec_id, &tag))
        return __builtin_bswap32(tag);
    return 0;
}

const AVCodec* decoderForCodecType(OSType codecType)
{
    const AVCodecTag* const tables[] = {avformat_get_mov_video_tags(), nullptr};
    AVCodecID id = av_codec_get_id(tables, __builtin_bswap32(codecType));
    return id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
}

}  // namespace QuickTimeLayer
