// Movies made by ffmpeg read through the movie toolbox: tracks, time scales, sample counts and descriptions with
// their extensions as FFmpeg reports them, and every frame rendered into a pixel-buffer visual context equal to
// FFmpeg's own decode (exact for uncompressed pictures, by PSNR for the others). Damaged files fail cleanly.
#include "FFmpeg.h"
#include "TestMovies.h"

#include <QuickTime/QuickTime.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>

namespace {

// Checks movie reading and rendering against FFmpeg, using short movies generated from the table
// below. Each table row drives two parameterized tests, one for structure and one for pictures,
// while the later tests pick rows by index. OpenMovie joins a movie to a pixel-buffer context:
// render sets the time and tasks the movie, and the context's callback copies the new image's rows
// into the buffer that render returns. An empty result therefore means that no new image came. The
// last tests cover damaged files and a decompressor registered ahead of the library.
struct MovieCase {
    const char* name;
    const char* arguments;
    OSType codec;
    int width, height, frames;
    bool exact;
    int fields;        // first byte of 'fiel', 0 when the file has none
    int fieldDetail;   // its second byte
    int paspH, paspV;  // 0 when the file has no 'pasp'
};

// Later tests use rows 0 to 3 by position, so add new rows at the end. The aspect pairs follow
// from the picture sizes: 4:3 over 720 x 486 gives 9:10, and 16:9 over 720 x 576 gives 64:45. A
// codec of 0 skips the fixed codec check.
const MovieCase kMovies[] = {
    {"uyvy_ntsc.mov",
        "-f lavfi -i testsrc2=size=720x486:rate=30000/1001 -frames:v 5 -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy "
        "-field_order bt -aspect 4:3",
        '2vuy', 720, 486, 5, true, 2, 14, 9, 10},
    {"v210_720p.mov", "-f lavfi -i testsrc2=size=1280x720:rate=60000/1001 -frames:v 3 -c:v v210 -pix_fmt yuv422p10le",
        'v210', 1280, 720, 3, false, 0, 0, 0, 0},
    {"prores_1080i.mov",
        "-f lavfi -i testsrc2=size=1920x1080:rate=30000/1001 -frames:v 3 -c:v prores_ks -profile:v 3 -flags +ildct "
        "-field_order tt -pix_fmt yuv422p10le",
        'apch', 1920, 1080, 3, false, 2, 1, 0, 0},
    {"dnxhr_720p.mov", "-f lavfi -i testsrc2=size=1280x720:rate=50 -frames:v 3 -c:v dnxhd -profile:v dnxhr_sq -pix_fmt yuv422p",
        'AVdh', 1280, 720, 3, false, 0, 0, 0, 0},
    {"h264.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 12 -c:v libx264 -bf 2 -g 6 -pix_fmt yuv420p",
        'avc1', 320, 240, 12, false, 0, 0, 0, 0},
    {"mpeg2_422.mxf",
        "-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 4 -c:v mpeg2video -pix_fmt yuv422p -g 1 -b:v 30M "
        "-aspect 16:9 -f mxf",
        0, 720, 576, 4, false, 0, 0, 64, 45},
};

// The caller releases the string.
CFStringRef pathString(const std::string& path)
{
    return CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
}

// Builds the options for a pixel-buffer context: a dictionary of buffer attributes nested in an
// outer one. The caller releases the result.
CFDictionaryRef pixelBufferAttributes(OSType format, int32_t width, int32_t height)
{
    const void* keys[] = {kCVPixelBufferPixelFormatTypeKey, kCVPixelBufferWidthKey, kCVPixelBufferHeightKey,
        kCVPixelBufferBytesPerRowAlignmentKey};
    // Same order as the keys above; the two arrays are paired by index. The 16 is the row
    // alignment that the image callback checks.
    int32_t numbers[] = {static_cast<int32_t>(format), width, height, 16};
    const void* values[4];
    for (int i = 0; i < 4; ++i)
        values[i] = CFNumberCreate(nullptr, kCFNumberSInt32Type, &numbers[i]);
    CFDictionaryRef attributes = CFDictionaryCreate(nullptr, keys, values, 4, &kCFTypeDictionaryKeyCallBacks,
        &kCFTypeDictionaryValueCallBacks);
    // The dictionary retains its values, so the references made here must be given up or they
    // leak.
    for (const void* value : values)
        CFRelease(value);
    const void* outerKeys[] = {kQTVisualContextPixelBufferAttributesKey};
    const void* outerValues[] = {attributes};
    CFDictionaryRef outer = CFDictionaryCreate(nullptr, outerKeys, outerValues, 1, &kCFTypeDictionaryKeyCallBacks,
        &kCFTypeDictionaryValueCallBacks);
    CFRelease(attributes);
    return outer;
}

// A movie opened as the player opens it: path, active, and a pixel-buffer visual context whose callback keeps
// a copy of each image's rows.
class OpenMovie {
public:
    // A constructor cannot return a failure, so the outcome of opening is left in result, and each
    // test checks it before using the movie. The context keeps this object's address for its
    // callback, so the object must not be moved or copied.
    OpenMovie(const std::string& path, OSType format, int width, int height)
    {
        CFDictionaryRef attributes = pixelBufferAttributes(format, width, height);
        EXPECT_EQ(noErr, QTPixelBufferContextCreate(nullptr, attributes, &m_context));
        CFRelease(attributes);
        QTVisualContextSetImageAvailableCallback(m_context, &OpenMovie::imageAvailable, this);
        CFStringRef location = pathString(path);
        Boolean active = true;
        // Each entry holds the address of a local, which has to stay alive until
        // NewMovieFromProperties returns.
        QTNewMoviePropertyElement properties[] = {
            {kQTPropertyClass_DataLocation, kQTDataLocationPropertyID_CFStringNativePath, sizeof location, &location, 0},
            {kQTPropertyClass_NewMovieProperty, kQTNewMoviePropertyID_Active, sizeof active, &active, 0},
            {kQTPropertyClass_Context, kQTContextPropertyID_VisualContext, sizeof m_context, &m_context, 0},
        };
        result = NewMovieFromProperties(3, properties, 0, nullptr, &movie);
        CFRelease(location);
    }
    ~OpenMovie()
    {
        // The movie draws into the context, so it goes first.
        DisposeMovie(movie);
        QTVisualContextRelease(m_context);
    }

    // Renders the frame at the movie time as the video reader does, and returns the image's packed rows.
    std::vector<uint8_t> render(TimeValue time, size_t rowBytes)
    {
        // Both members must be ready before MoviesTask, since the callback reads m_rowBytes and
        // appends to m_image during that call.
        m_rowBytes = rowBytes;
        m_image.clear();
        SetMovieTimeValue(movie, time);
        MoviesTask(movie, 0);
        return m_image;
    }

    OSErr result;
    Movie movie = nullptr;
    int images = 0;

private:
    // Runs when the context announces an image. It leaves without counting when there is no new
    // image or the copy fails, so images counts only pictures really received.
    static void imageAvailable(QTVisualContextRef context, const CVTimeStamp* stamp, void* refCon)
    {
        auto* self = static_cast<OpenMovie*>(refCon);
        CVImageBufferRef image = nullptr;
        if (!QTVisualContextIsNewImageAvailable(context, stamp) || QTVisualContextCopyImageForTime(context, nullptr, stamp, &image))
            return;
        ++self->images;
        CVPixelBufferLockBaseAddress(image, 0);
        auto* base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(image));
        size_t stride = CVPixelBufferGetBytesPerRow(image);
        EXPECT_EQ(0u, stride % 16);
        // Copies m_rowBytes from each row and skips any padding up to the stride, so the result
        // can be compared with FFmpeg's packed frames.
        for (size_t row = 0; row < CVPixelBufferGetHeight(image); ++row)
            self->m_image.insert(self->m_image.end(), base + row * stride, base + row * stride + self->m_rowBytes);
        // The base pointer is good only while the buffer is locked, so unlocking waits until the
        // rows are copied.
        CVPixelBufferUnlockBaseAddress(image, 0);
        CVPixelBufferRelease(image);
        QTVisualContextTask(context);
    }

    QTVisualContextRef m_context = nullptr;
    std::vector<uint8_t> m_image;
    size_t m_rowBytes = 0;
};

// Returns the bytes of the first extension of this type, or an empty string when the description
// has none.
std::string extension(ImageDescriptionHandle desc, OSType type)
{
    Handle data = nullptr;
    if (GetImageDescriptionExtension(desc, &data, type, 1) != noErr)
        return {};
    std::string bytes(*data, static_cast<size_t>(GetHandleSize(data)));
    DisposeHandle(data);
    return bytes;
}

// Reads four bytes, most significant first: 0, 0, 0, 9 gives 9. The caller must make sure that at
// + 4 does not pass the end.
uint32_t big32(const std::string& bytes, size_t at)
{
    auto b = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

class MovieRead : public ::testing::TestWithParam<MovieCase> {};

}  // namespace

TEST_P(MovieRead, TracksSamplesAndDescriptionsAreAsFFmpegReportsThem)
{
    const MovieCase& c = GetParam();
    std::string path = TestMovies::make(c.name, c.arguments);
    // This test renders nothing, so the context gets no real size.
    OpenMovie opened(path, '2vuy', 0, 0);
    ASSERT_EQ(noErr, opened.result);

    QuickTimeLayer::FormatPointer probe = QuickTimeLayer::openFormat(path);
    ASSERT_TRUE(probe);
    const AVStream* stream = probe->streams[av_find_best_stream(probe.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)];

    Track track = GetMovieIndTrackType(opened.movie, 1, VideoMediaType, movieTrackMediaType);
    ASSERT_NE(nullptr, track);
    Media media = GetTrackMedia(track);
    EXPECT_EQ(stream->time_base.den, GetMediaTimeScale(media));
    EXPECT_EQ(c.frames, GetMediaSampleCount(media));
    // FFmpeg counts the duration in units of num/den seconds; multiplying by num turns it into
    // units of 1/den, the media's time scale.
    EXPECT_EQ(stream->duration * stream->time_base.num, GetMediaDuration(media));
    TimeValue64 time = 0, step = 0;
    // Samples are numbered from 1, so this is the second frame. The call returns no error itself;
    // GetMoviesError tells how it went.
    SampleNumToMediaDisplayTime(media, 2, &time, &step);
    EXPECT_EQ(noErr, GetMoviesError());
    // The inverse of the frame rate is one frame's length. At 30000/1001 frames a second and a
    // scale of 30000 that is 1001 units.
    EXPECT_EQ(av_rescale_q(1, av_inv_q(stream->avg_frame_rate), AVRational{1, GetMediaTimeScale(media)}), step);
    // One past the last sample must be reported as an error.
    SampleNumToMediaDisplayTime(media, c.frames + 1, &time, &step);
    EXPECT_EQ(invalidSampleNum, GetMoviesError());

    QTMutableSampleTableRef table = nullptr;
    ASSERT_EQ(noErr, CopyMediaMutableSampleTable(media, 0, nullptr, 0, GetMediaDuration(media), &table));
    EXPECT_EQ(c.frames, QTSampleTableGetNumberOfSamples(table));
    long index = 0;
    // Passing null for the description handle asks only for its index, which
    // GetMediaSampleDescription needs below.
    ASSERT_EQ(noErr, QTSampleTableCopySampleDescription(table, QTSampleTableGetSampleDescriptionID(table, 1), &index, nullptr));
    QTSampleTableRelease(table);
    // Starts empty; the toolbox sizes the handle to fit the description it writes.
    ImageDescriptionHandle desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
    GetMediaSampleDescription(media, index, reinterpret_cast<Handle>(desc));
    ASSERT_EQ(noErr, GetMoviesError());
    EXPECT_EQ(QuickTimeLayer::codecTypeOf(stream->codecpar), (**desc).cType);
    if (c.codec) {
        EXPECT_EQ(c.codec, (**desc).cType);
    }
    EXPECT_EQ(c.width, (**desc).width);
    EXPECT_EQ(c.height, (**desc).height);
    Fixed width = 0, height = 0;
    GetTrackDimensions(track, &width, &height);
    // Track dimensions are 16.16 fixed-point numbers, so they are rounded to whole pixels first.
    EXPECT_EQ(c.height, FixRound(height));

    // 'fiel' and 'pasp' say what FFmpeg reports as the field order and the sample aspect ratio.
    std::string fiel = extension(desc, kFieldInfoImageDescriptionExtension);
    // Each value is a two-byte string built from a character list, so the zero in the progressive
    // entry counts as a byte and does not end the string.
    const std::map<AVFieldOrder, std::string> fieldBytes{{AV_FIELD_PROGRESSIVE, {1, 0}}, {AV_FIELD_TT, {2, 1}},
        {AV_FIELD_BB, {2, 6}}, {AV_FIELD_TB, {2, 9}}, {AV_FIELD_BT, {2, 14}}};
    auto field = fieldBytes.find(stream->codecpar->field_order);
    bool interlaced = field != fieldBytes.end() && field->first != AV_FIELD_PROGRESSIVE;
    // A progressive or unknown order may go without 'fiel'. If the extension is there it must
    // match, and an interlaced stream must have it.
    if (!fiel.empty() || interlaced) {
        EXPECT_EQ(field == fieldBytes.end() ? std::string() : field->second, fiel);
    }
    if (c.fields) {
        ASSERT_EQ(2u, fiel.size());
        EXPECT_EQ(c.fields, fiel[0]);
        EXPECT_EQ(c.fieldDetail, fiel[1]);
    }
    std::string pasp = extension(desc, kPixelAspectRatioImageDescriptionExtension);
    AVRational aspect = av_guess_sample_aspect_ratio(probe.get(), const_cast<AVStream*>(stream), nullptr);
    // The extension is two 32-bit numbers, horizontal then vertical spacing. It must be missing
    // when FFmpeg knows no aspect, which it reports as a numerator of 0.
    ASSERT_EQ(aspect.num ? 8u : 0u, pasp.size());
    if (aspect.num) {
        // Cross-multiplying compares the ratios without reducing them: 18:20 equals 9:10 because
        // 18 x 10 = 20 x 9. The 64-bit products keep large values from overflowing.
        EXPECT_EQ(int64_t(big32(pasp, 0)) * aspect.den, int64_t(big32(pasp, 4)) * aspect.num);
    }
    if (c.paspH) {
        EXPECT_EQ(int64_t(big32(pasp, 0)) * c.paspV, int64_t(big32(pasp, 4)) * c.paspH);
    }
    // Zero fields match anything, so this asks whether some decompressor is registered for the
    // file's codec type.
    ComponentDescription looking{'imdc', (**desc).cType, 0, 0, 0};
    EXPECT_NE(nullptr, FindNextComponent(nullptr, &looking));
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

TEST_P(MovieRead, EveryFrameRendersInOrderAsFFmpegDecodesIt)
{
    const MovieCase& c = GetParam();
    std::string path = TestMovies::make(c.name, c.arguments);
    size_t rowBytes = static_cast<size_t>(c.width) * 2;
    auto reference = TestMovies::ffmpegFrames(path, "uyvy422", rowBytes * c.height);
    // Must stop the test on a mismatch, since the loop below indexes reference by frame.
    ASSERT_EQ(static_cast<size_t>(c.frames), reference.size());
    OpenMovie opened(path, '2vuy', c.width, c.height);
    ASSERT_EQ(noErr, opened.result);
    Media media = GetTrackMedia(GetMovieIndTrackType(opened.movie, 1, VideoMediaType, movieTrackMediaType));
    // With the movie on the media's own scale, sample times can be passed to render without
    // rounding.
    SetMovieTimeScale(opened.movie, GetMediaTimeScale(media));
    for (int frame = 0; frame < c.frames; ++frame) {
        TimeValue64 time = 0, duration = 0;
        SampleNumToMediaDisplayTime(media, frame + 1, &time, &duration);
        std::vector<uint8_t> image = opened.render(static_cast<TimeValue>(time), rowBytes);
        ASSERT_EQ(reference[frame].size(), image.size()) << frame;
        if (c.exact)
            EXPECT_TRUE(image == reference[frame]) << "frame " << frame;
        else
            EXPECT_GE(TestMovies::psnr(reference[frame], image.data(), image.size()), 45.0) << "frame " << frame;
        EXPECT_EQ(0, GetMovieStatus(opened.movie, nullptr));
    }
    // Exactly one image per frame: a repeated or skipped one would change this count. It is
    // checked before the extra renders below add to it.
    EXPECT_EQ(c.frames, opened.images);
    opened.render(0, rowBytes);  // back to the start: decodes again from its key frame
    std::vector<uint8_t> again = opened.render(0, rowBytes);
    EXPECT_TRUE(again.empty());  // the same time again renders nothing new
    // UpdateMovie marks the picture as needing a redraw, so the next render at the same time
    // delivers an image again.
    EXPECT_EQ(noErr, UpdateMovie(opened.movie));
    EXPECT_GE(TestMovies::psnr(reference[0], opened.render(0, rowBytes).data(), reference[0].size()), 45.0);
}

INSTANTIATE_TEST_SUITE_P(Movies, MovieRead, ::testing::ValuesIn(kMovies),
    [](const ::testing::TestParamInfo<MovieCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so "h264.mp4"
        // becomes "h264_mp4".
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// 29.97 frames a second in a coarser movie scale: a frame's start falls between two movie times. The nearest movie
// time (or the next one up) shows that frame, never the one before.
TEST(MovieRender, EachFramesNearestMovieTimeShowsThatFrame)
{
    const MovieCase& c = kMovies[0];
    std::string path = TestMovies::make(c.name, c.arguments);
    size_t rowBytes = static_cast<size_t>(c.width) * 2;
    auto reference = TestMovies::ffmpegFrames(path, "uyvy422", rowBytes * c.height);
    OpenMovie opened(path, '2vuy', c.width, c.height);
    ASSERT_EQ(noErr, opened.result);
    Media media = GetTrackMedia(GetMovieIndTrackType(opened.movie, 1, VideoMediaType, movieTrackMediaType));
    const int64_t mediaScale = GetMediaTimeScale(media);
    ASSERT_EQ(30000, mediaScale);
    for (TimeScale movieScale : {600, 1000}) {
        SetMovieTimeScale(opened.movie, movieScale);
        for (int frame = 0; frame < c.frames; ++frame) {
            TimeValue64 start = 0;
            SampleNumToMediaDisplayTime(media, frame + 1, &start, nullptr);
            // Still multiplied by the media scale; the division is left to the next line, where it
            // is rounded in two ways.
            const int64_t exact = start * movieScale;
            // Nearest, then rounded up. Frame 1 starts at 1001, which is 1001 x 600 / 30000 =
            // 20.02, so the times tried are 20 and 21. Time 20 is media time 1000, just before the
            // frame starts, yet it must show frame 1 and not frame 0.
            for (int64_t time : {(exact + mediaScale / 2) / mediaScale, (exact + mediaScale - 1) / mediaScale}) {
                // The two times can be equal, as for frame 0 where both are 0. Without the update
                // the second render would return nothing.
                UpdateMovie(opened.movie);
                EXPECT_TRUE(opened.render(TimeValue(time), rowBytes) == reference[size_t(frame)])
                    << "frame " << frame << " at " << time << "/" << movieScale;
            }
        }
    }
    // Five frames last 100.1 units of 600: the nearest, 100.
    SetMovieTimeScale(opened.movie, 600);
    EXPECT_EQ(100, GetTrackDuration(GetMovieIndTrackType(opened.movie, 1, VideoMediaType, movieTrackMediaType)));
}

TEST(MovieRender, AV210ContextGetsTheSamePictureAsTheUncompressedOne)
{
    const MovieCase& c = kMovies[1];
    std::string path = TestMovies::make(c.name, c.arguments);
    OpenMovie opened(path, 'v210', c.width, c.height);
    ASSERT_EQ(noErr, opened.result);
    // v210 stores 48 pixels in 128 bytes and pads each row to a whole group: 1280 pixels take 27
    // groups, or 3456 bytes.
    std::vector<uint8_t> image = opened.render(0, 3456);
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The first frame's v210 rows as the file stores them (one frame is 3456 x 720 bytes in 'mdat').
    ASSERT_EQ(3456u * 720, image.size());
    // Finding the first four rows unchanged in the file shows that the samples reached the context
    // without being converted.
    EXPECT_NE(std::string::npos, bytes.find(std::string(image.begin(), image.begin() + 3456 * 4)));
}

TEST(MovieRender, AWorldOfTheCodecsOwnTypeDecodesWithoutError)
{
    const MovieCase& c = kMovies[2];
    std::string path = TestMovies::make(c.name, c.arguments);
    OpenMovie opened(path, '2vuy', 0, 0);
    ASSERT_EQ(noErr, opened.result);
    // Detaches the visual context so that the movie draws into the graphics world set below.
    SetMovieVisualContext(opened.movie, nullptr);
    Rect box;
    GetMovieBox(opened.movie, &box);
    EXPECT_EQ(1920, box.right);
    GWorldPtr world = nullptr;
    // The world's pixel format is the codec's own type rather than an uncompressed one. Only the
    // movie's status is checked afterwards, not its pixels.
    ASSERT_EQ(noErr, QTNewGWorld(&world, 'apch', &box, nullptr, nullptr, 0));
    SetMovieGWorld(opened.movie, world, nullptr);
    MoviesTask(opened.movie, 0);
    EXPECT_EQ(0, GetMovieStatus(opened.movie, nullptr));
    DisposeGWorld(world);
}

TEST(MovieOpen, MissingDamagedAndTruncatedFilesFailWithoutACrash)
{
    const MovieCase& c = kMovies[2];
    std::string good = TestMovies::make(c.name, c.arguments);
    std::ifstream file(good, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    Movie movie = nullptr;
    // Opens with a path and nothing else, without an active flag or a visual context. The movie
    // goes into the outer variable, which the checks below read.
    auto open = [&movie](const std::string& path) {
        CFStringRef location = pathString(path);
        QTNewMoviePropertyElement property{kQTPropertyClass_DataLocation, kQTDataLocationPropertyID_CFStringNativePath,
            sizeof location, &location, 0};
        OSErr error = NewMovieFromProperties(1, &property, 0, nullptr, &movie);
        CFRelease(location);
        return error;
    };
    EXPECT_EQ(couldNotResolveDataRef, open("/nonexistent/movie.mov"));
    EXPECT_EQ(invalidMovie, open(TestMovies::writeFile("garbage.mov", std::vector<uint8_t>(4096, 0x5A))));
    // Neither failed open may leave a movie behind.
    EXPECT_EQ(nullptr, movie);

    // The movie atom sits at the end: cut anywhere, the file is no movie; the data cut short, frames fail.
    for (size_t keep : {bytes.size() / 3, bytes.size() - 100}) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(keep));
        EXPECT_NE(noErr, open(TestMovies::writeFile("cut.mov", cut))) << keep;
    }
    std::vector<uint8_t> noData = bytes;
    // Blanks from byte 48 to the middle of the file, which hits frame data but leaves the movie
    // atom at the end whole.
    std::fill(noData.begin() + 48, noData.begin() + static_cast<long>(bytes.size() / 2), 0);
    // Refusing the file is also a valid outcome. If it opens, the damage has to show up as a
    // nonzero movie status once a frame is drawn.
    if (open(TestMovies::writeFile("zeroed.mov", noData)) == noErr) {
        GWorldPtr world = nullptr;
        Rect box{0, 0, 1080, 1920};
        QTNewGWorld(&world, '2vuy', &box, nullptr, nullptr, 0);
        SetMovieGWorld(movie, world, nullptr);
        MoviesTask(movie, 0);
        EXPECT_NE(0, GetMovieStatus(movie, nullptr));
        DisposeMovie(movie);
        DisposeGWorld(world);
    }
}

namespace {

// A decompressor installed for DNxHR: it fills the destination with the number of the frame it was given, and
// counts the bytes it got.
int32_t g_installedBytes = 0;

// Keeps no storage for each instance, so the unnamed handle is ignored and what it learns goes
// into a global.
ComponentResult installedDecompressor(ComponentParameters* params, Handle)
{
    // For open and close the first argument is not a parameter record, so p may be used only in
    // the codec cases.
    auto* p = reinterpret_cast<CodecDecompressParams*>(params->params[0]);
    switch (params->what) {
    case kComponentOpenSelect:
    case kComponentCloseSelect: return noErr;
    // Accepts only '2vuy' destinations and returns an error for others.
    case kImageCodecPreDecompressSelect: return p->dstPixMap.pixelFormat == '2vuy' ? noErr : -8972;
    case kImageCodecBandDecompressSelect: {
        g_installedBytes = p->bufferSize;
        int height = p->dstPixMap.bounds.bottom - p->dstPixMap.bounds.top;
        // Fills whole rows, padding included. memset keeps the low byte of the frame number, so
        // frame 1 gives bytes of 1.
        memset(p->dstPixMap.baseAddr, p->frameNumber, static_cast<size_t>(p->dstRowBytes) * height);
        return noErr;
    }
    default: return badComponentSelector;
    }
}

}  // namespace

TEST(MovieRender, AnInstalledDecompressorTakesItsCodecTypeFromTheLibrary)
{
    const MovieCase& c = kMovies[3];
    ASSERT_EQ(OSType('AVdh'), c.codec);
    std::string path = TestMovies::make(c.name, c.arguments);
    ComponentDescription description{'imdc', 'AVdh', 'test', 0, 0};
    // Has to be registered before the movie is opened and drawn, or the library's own decompressor
    // would take the frames.
    Component installed = RegisterComponent(&description, installedDecompressor, 0, nullptr, nullptr, nullptr);
    {
        OpenMovie opened(path, '2vuy', c.width, c.height);
        ASSERT_EQ(noErr, opened.result);
        Media media = GetTrackMedia(GetMovieIndTrackType(opened.movie, 1, VideoMediaType, movieTrackMediaType));
        SetMovieTimeScale(opened.movie, GetMediaTimeScale(media));
        TimeValue64 time = 0, duration = 0;
        // Sample 2 is the first one rendered, so the frame number the decompressor sees is 1, not
        // 2: it counts the sequence's frames rather than the media's samples.
        SampleNumToMediaDisplayTime(media, 2, &time, &duration);
        std::vector<uint8_t> image = opened.render(static_cast<TimeValue>(time), c.width * 2);
        ASSERT_EQ(size_t(c.width) * 2 * c.height, image.size());
        EXPECT_EQ(std::vector<uint8_t>(image.size(), 1), image);  // the first frame the sequence decoded
        QTMutableSampleTableRef table = nullptr;
        CopyMediaMutableSampleTable(media, 0, nullptr, 0, 0, &table);
        // The decompressor must be given sample 2 whole, with just the byte count that the sample
        // table lists for it.
        EXPECT_EQ(QTSampleTableGetDataSizePerSample(table, 2), ByteCount(g_installedBytes));
        QTSampleTableRelease(table);
        EXPECT_EQ(0, GetMovieStatus(opened.movie, nullptr));
    }
    // The inner block has ended by now, so the movie is gone before the component that decoded it
    // is removed.
    EXPECT_EQ(noErr, UnregisterComponent(installed));
}
