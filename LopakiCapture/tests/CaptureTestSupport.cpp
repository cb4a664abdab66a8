// What the capture program's tests share.
#include "CaptureTestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace CaptureTest {

// The process ID in the folder name keeps test programs running side by side apart. Within one
// process the same name gives the same path, so a second object would empty the first one's
// folder.
TempFolder::TempFolder(const std::string& name)
{
    m_path = (std::filesystem::temp_directory_path() / ("lopaki-" + name + "-" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

TempFolder::~TempFolder()
{
    // The overload that takes an error code does not throw on a failed removal; an exception
    // leaving a destructor would end the whole test program.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

// Two bytes a pixel, so 64 x 48 gives 6,144 bytes. The sum is cut to its low byte: i * 7 alone
// repeats every 256 bytes, and i / 4096 shifts the pattern further down. Byte 0 is 0 in frame 0
// and 31 in frame 1, and byte 4096 of frame 0 is 1.
std::vector<uint8_t> framePicture(int width, int height, int n)
{
    std::vector<uint8_t> picture(size_t(width) * size_t(height) * 2);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint8_t>(i * 7 + size_t(n) * 31 + i / 4096);
    return picture;
}

FrameFeeder::FrameFeeder(VlnMovieWriter& writer, int width, int height, TimeScale timeScale)
    : m_writer(writer), m_width(width), m_height(height)
{
    // The session keeps this object's address and passes it back to deliver as refCon, so the
    // feeder has to stay where it was built for as long as the session lives.
    ICMEncodedFrameOutputRecord output{deliver, this, nullptr};
    EXPECT_EQ(noErr, ICMCompressionSessionCreate(nullptr, width, height, '2vuy', timeScale, nullptr, nullptr, &output,
                         &m_session));
}

FrameFeeder::~FrameFeeder()
{
    ICMCompressionSessionRelease(m_session);
}

// An error from the compressor goes straight back and leaves no entry in m_answers; otherwise the
// writer's answer is both recorded and returned to the session. The frame is retained for the
// writer because the session's own reference covers only the callback.
OSStatus FrameFeeder::deliver(void* refCon, ICMCompressionSessionRef, OSStatus error, ICMEncodedFrameRef frame, void*)
{
    auto* feeder = static_cast<FrameFeeder*>(refCon);
    if (error)
        return error;
    OSErr answer = feeder->m_writer.addFrameToMovie(ICMEncodedFrameRetain(frame));
    feeder->m_answers.push_back(answer);
    return answer;
}

// The answers gathered are those deliver adds while this call runs. The list is empty if the
// compressor holds the frame back; that answer then shows up in a later encode or in complete.
std::vector<OSErr> FrameFeeder::encode(int n)
{
    m_answers.clear();
    std::vector<uint8_t> picture = framePicture(m_width, m_height, n);
    CVPixelBufferRef buffer = nullptr;
    // The pixel buffer wraps the vector's memory without copying it and has no release callback,
    // so picture has to outlive its use by the compressor.
    EXPECT_EQ(kCVReturnSuccess, CVPixelBufferCreateWithBytes(nullptr, size_t(m_width), size_t(m_height), '2vuy',
                                    picture.data(), size_t(m_width) * 2, nullptr, nullptr, nullptr, &buffer));
    // Frame n is stamped n * 100, so frame 3 at a time scale of 3,000 is shown at 0.1 second. The
    // duration of 0 is not used, as the flags mark only the time stamp as valid.
    ICMCompressionSessionEncodeFrame(
        m_session, buffer, TimeValue64(n) * 100, 0, kICMValidTime_DisplayTimeStampIsValid, nullptr, nullptr, nullptr);
    CVPixelBufferRelease(buffer);
    return m_answers;
}

std::vector<OSErr> FrameFeeder::complete()
{
    m_answers.clear();
    ICMCompressionSessionCompleteFrames(m_session, true, 0, 0);
    return m_answers;
}

OSErr TestSoundSource::getSoundFormat(TimeScale* timeScale, AudioStreamBasicDescription* format)
{
    *timeScale = 48000;
    *format = AudioStreamBasicDescription{};
    format->mSampleRate = 48000;
    format->mFormatID = kAudioFormatLinearPCM;
    format->mFormatFlags = 0x4 | 0x8;  // signed integer, packed
    format->mChannelsPerFrame = m_channels;
    format->mBitsPerChannel = 32;
    // Interleaved PCM has one frame to a packet, so both sizes are equal: 8 bytes for two
    // channels, 64 for sixteen.
    format->mBytesPerFrame = format->mBytesPerPacket = 4 * m_channels;
    format->mFramesPerPacket = 1;
    return noErr;
}

std::vector<int32_t> audioBlock(uint32_t channels, uint32_t first, uint32_t count)
{
    std::vector<int32_t> samples(size_t(channels) * count);
    for (uint32_t f = 0; f < count; ++f)
        for (uint32_t c = 0; c < channels; ++c) {
            // The value depends on the absolute frame number, so blocks made one after another
            // join into the same samples as one large block. Frame 1 of channel 1 gives 37 +
            // 100003 = 0x0186C8, stored as 0x0186C800; packed24 turns that into C8 86 01.
            uint32_t value = ((first + f) * 37u + c * 100003u) & 0xFFFFFFu;
            samples[size_t(f) * channels + c] = static_cast<int32_t>(value << 8);
        }
    return samples;
}

std::vector<uint8_t> packed24(const std::vector<int32_t>& samples)
{
    std::vector<uint8_t> bytes;
    for (int32_t sample : samples)
        for (int shift : {8, 16, 24})
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(sample) >> shift));
    return bytes;
}

// A count of 5,000 goes out as 2,048, 2,048 and 904 frames. The first error ends the loop and is
// returned, with the earlier blocks already handed over. The time passed is the absolute frame
// number, which fits the source's time scale of 48,000.
OSErr feedAudio(VlnMovieWriter& writer, TestSoundSource& source, uint32_t channels, uint32_t first, uint32_t count)
{
    for (uint32_t done = 0; done < count;) {
        uint32_t block = std::min(2048u, count - done);
        std::vector<int32_t> samples = audioBlock(channels, first + done, block);
        OSErr error = writer.writeAudioToMovie(
            samples.data(), long(samples.size() * 4), nullptr, TimeValue(first + done), &source, 0);
        if (error)
            return error;
        done += block;
    }
    return noErr;
}

// The wait has no time limit and covers only what the writer has received. Frames still inside a
// FrameFeeder have to be pushed out with complete() first if they belong in the movie.
void drain(VlnMovieWriter& writer)
{
    writer.stopCompression();
    // The writer threads work on the disk in real time; the program polls the same way every 10 ms.
    while (!writer.isWritingDone())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ProbedMovie probe(const std::string& path)
{
    ProbedMovie movie;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) != 0)
        return movie;
    // If this fails, opened stays false but the streams and packets are still read.
    movie.opened = avformat_find_stream_info(context, nullptr) >= 0;
    int videoIndex = -1, audioIndex = -1;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        const AVCodecParameters* codec = stream->codecpar;
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++movie.videoStreams;
            // With several streams of one type the last one's details and packets are kept; the
            // counters show that there was more than one.
            videoIndex = int(i);
            movie.videoCodec = avcodec_get_name(codec->codec_id);
            movie.frameRateNum = stream->r_frame_rate.num;
            movie.frameRateDen = stream->r_frame_rate.den;
            movie.fieldOrder = codec->field_order == AV_FIELD_TT ? "tt"
                : codec->field_order == AV_FIELD_BB              ? "bb"
                : codec->field_order == AV_FIELD_TB              ? "tb"
                : codec->field_order == AV_FIELD_BT              ? "bt"
                : codec->field_order == AV_FIELD_PROGRESSIVE     ? "progressive"
                                                                 : "unknown";
            if (const AVDictionaryEntry* tc = av_dict_get(stream->metadata, "timecode", nullptr, 0))
                movie.timecode = tc->value;
        } else if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
            ++movie.audioStreams;
            audioIndex = int(i);
            movie.audioCodec = avcodec_get_name(codec->codec_id);
            movie.audioChannels = codec->ch_layout.nb_channels;
            movie.sampleRate = codec->sample_rate;
        } else if (codec->codec_type == AVMEDIA_TYPE_DATA) {
            ++movie.dataStreams;
        }
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(context, packet) >= 0) {
        // Video packets stay separate, one entry each, while audio packets are joined, so their
        // boundaries do not matter to a comparison. An index still at -1 matches no packet.
        if (packet->stream_index == videoIndex)
            movie.frames.emplace_back(packet->data, packet->data + packet->size);
        else if (packet->stream_index == audioIndex)
            movie.audio.insert(movie.audio.end(), packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return movie;
}

std::vector<std::vector<uint8_t>> decodeMpeg2(const ProbedMovie& movie, int width, int height)
{
    std::vector<std::vector<uint8_t>> pictures;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context || avcodec_open2(context, codec, nullptr) < 0)
        return pictures;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (const std::vector<uint8_t>& bytes : movie.frames) {
        std::vector<uint8_t> data(bytes);
        // FFmpeg's decoders may read past the end of the data, so zeroed padding follows it;
        // packet->size leaves the padding out.
        data.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet->data = data.data();
        packet->size = int(bytes.size());
        std::vector<uint8_t> packed;
        // Each packet gets one send and one receive, with no flush at the end, so this suits
        // streams whose packets each yield their picture at once. A wrong size or pixel format
        // also leaves the picture empty, which keeps pictures and movie.frames on the same
        // indexes.
        if (avcodec_send_packet(context, packet) >= 0 && avcodec_receive_frame(context, frame) >= 0
            && frame->width == width && frame->height == height && frame->format == AV_PIX_FMT_YUV422P) {
            packed.resize(size_t(width) * size_t(height) * 2);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; x += 2) {
                    // Two pixels share four bytes: Cb, Y, Cr, Y. For a width of 64, x = 2 and y =
                    // 1 start at byte (64 + 2) * 2 = 132 and take chroma sample 1 of that row. The
                    // width has to be even. Source rows are stepped by linesize, which can be
                    // larger than the row.
                    uint8_t* out = packed.data() + (size_t(y) * size_t(width) + size_t(x)) * 2;
                    out[0] = frame->data[1][y * frame->linesize[1] + x / 2];
                    out[1] = frame->data[0][y * frame->linesize[0] + x];
                    out[2] = frame->data[2][y * frame->linesize[2] + x / 2];
                    out[3] = frame->data[0][y * frame->linesize[0] + x + 1];
                }
        }
        pictures.push_back(std::move(packed));
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return pictures;
}

Movie openMovie(const std::string& path)
{
    CFStringRef cfPath = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
    // The property holds the address of cfPath, not the string itself, so the string is released
    // only after the movie has been opened. The caller disposes of the movie.
    QTNewMoviePropertyElement properties[] = {
        {kQTPropertyClass_DataLocation, kQTDataLocationPropertyID_CFStringPosixPath, sizeof cfPath, &cfPath, 0}};
    Movie movie = nullptr;
    EXPECT_EQ(noErr, NewMovieFromProperties(1, properties, 0, nullptr, &movie));
    CFRelease(cfPath);
    return movie;
}

VideoFrames videoFrames(const std::string& path)
{
    VideoFrames frames;
    Movie movie = openMovie(path);
    Track video = movie ? GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType) : nullptr;
    if (video) {
        // The track's duration is in the movie's time scale and is converted to the media's before
        // dividing by 100: 180 units at 600 a second become 900 at 3,000, or 9 frames. The 64-bit
        // product avoids overflow. Without a video track all the fields stay 0, the length
        // included.
        frames.written = GetMediaSampleCount(GetTrackMedia(video));
        // Frames last 100 units of the video's time scale.
        frames.shown = long(int64_t(GetTrackDuration(video)) * GetMediaTimeScale(GetTrackMedia(video))
            / GetMovieTimeScale(movie) / 100);
        frames.seconds = double(GetMovieDuration(movie)) / double(GetMovieTimeScale(movie));
        frames.unit = 1.0 / double(GetMovieTimeScale(movie));
    }
    if (movie)
        DisposeMovie(movie);
    return frames;
}

}  // namespace CaptureTest
