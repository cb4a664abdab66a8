// Reading and decoding a 1080i ProRes movie frame by frame through the movie toolbox into a '2vuy' pixel-buffer
// context, against FFmpeg's own decode and conversion of the same file; the ratio of the two is the figure to watch
// (at most 1.2).
#include "FFmpeg.h"
#include "TestMovies.h"

#include <QuickTime/QuickTime.h>

#include <benchmark/benchmark.h>

namespace {

constexpr int kFrames = 30;

const std::string& movie()
{
    static const std::string path = TestMovies::make("bench_prores_1080i.mov",
        "-f lavfi -i testsrc2=size=1920x1080:rate=30000/1001 -frames:v " + std::to_string(kFrames)
            + " -c:v prores_ks -profile:v 3 -flags +ildct -field_order tt -pix_fmt yuv422p10le");
    return path;
}

void imageAvailable(QTVisualContextRef context, const CVTimeStamp* stamp, void* refCon)
{
    CVImageBufferRef image = nullptr;
    if (QTVisualContextCopyImageForTime(context, nullptr, stamp, &image) == noErr && image) {
        ++*static_cast<int*>(refCon);
        CVPixelBufferRelease(image);
    }
}

void MovieToolbox(benchmark::State& state)
{
    const void* keys[] = {kCVPixelBufferPixelFormatTypeKey};
    int32_t format = '2vuy';
    const void* values[] = {CFNumberCreate(nullptr, kCFNumberSInt32Type, &format)};
    CFDictionaryRef attributes = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    const void* outerKeys[] = {kQTVisualContextPixelBufferAttributesKey};
    const void* outerValues[] = {attributes};
    CFDictionaryRef outer = CFDictionaryCreate(nullptr, outerKeys, outerValues, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    movie();
    for (auto _ : state) {
        QTVisualContextRef context = nullptr;
        QTPixelBufferContextCreate(nullptr, outer, &context);
        int images = 0;
        QTVisualContextSetImageAvailableCallback(context, imageAvailable, &images);
        CFStringRef location = CFStringCreateWithCString(nullptr, movie().c_str(), kCFStringEncodingUTF8);
        QTNewMoviePropertyElement properties[] = {
            {kQTPropertyClass_DataLocation, kQTDataLocationPropertyID_CFStringNativePath, sizeof location, &location, 0},
            {kQTPropertyClass_Context, kQTContextPropertyID_VisualContext, sizeof context, &context, 0}};
        Movie m = nullptr;
        NewMovieFromProperties(2, properties, 0, nullptr, &m);
        Media media = GetTrackMedia(GetMovieIndTrackType(m, 1, VideoMediaType, movieTrackMediaType));
        SetMovieTimeScale(m, GetMediaTimeScale(media));
        for (long sample = 1; sample <= GetMediaSampleCount(media); ++sample) {
            TimeValue64 time = 0, duration = 0;
            SampleNumToMediaDisplayTime(media, sample, &time, &duration);
            SetMovieTimeValue(m, static_cast<TimeValue>(time));
            MoviesTask(m, 0);
        }
        if (images != kFrames)
            state.SkipWithError("frames missing");
        DisposeMovie(m);
        CFRelease(location);
        QTVisualContextRelease(context);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    CFRelease(outer);
    CFRelease(attributes);
    CFRelease(values[0]);
}

// FFmpeg alone: demux, decode with its default threads, convert each frame to packed 4:2:2.
void FFmpegDecode(benchmark::State& state)
{
    using namespace QuickTimeLayer;
    movie();  // made before the timing starts
    for (auto _ : state) {
        FormatPointer format = openFormat(movie());
        int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        CodecPointer codec = openDecoder(format->streams[index], 0);
        PacketPointer packet(av_packet_alloc());
        FramePointer frame(av_frame_alloc());
        SwsContext* scale = nullptr;
        std::vector<uint8_t> out(1920 * 2 * 1080);
        int frames = 0;
        auto drain = [&] {
            while (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
                scale = sws_getCachedContext(scale, frame->width, frame->height, AVPixelFormat(frame->format), 1920, 1080,
                    AV_PIX_FMT_UYVY422, SWS_BICUBIC, nullptr, nullptr, nullptr);
                uint8_t* planes[4] = {out.data()};
                int strides[4] = {1920 * 2};
                sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
                ++frames;
            }
        };
        while (av_read_frame(format.get(), packet.get()) >= 0) {
            if (packet->stream_index == index)
                avcodec_send_packet(codec.get(), packet.get());
            av_packet_unref(packet.get());
            drain();
        }
        avcodec_send_packet(codec.get(), nullptr);
        drain();
        sws_freeContext(scale);
        if (frames != kFrames)
            state.SkipWithError("frames missing");
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(FFmpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MovieToolbox)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
