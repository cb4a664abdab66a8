// Opening movies that FFmpeg makes: what the element derives from them, and the files it refuses.
#include "EngineFixture.h"
#include "PlaylistClass.h"

#include <Foundation/NSAutoreleasePool.h>

#include <fstream>

namespace EngineTest {
namespace {

class PlaylistElementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/lopaki-element-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string make(const std::string& name, const std::string& arguments)
    {
        const std::string path = (m_folder / name).string();
        EXPECT_TRUE(runFfmpeg(arguments + " '" + path + "'")) << name;
        return path;
    }
    // A copy of a movie with `bytes` written `offset` bytes after `marker` (a box's type), found from the end: the
    // header FFmpeg writes follows the samples, whose bytes may hold the marker too.
    std::string patched(const std::string& name, const std::string& movie, const std::string& marker, size_t offset,
                        const std::string& bytes)
    {
        std::ifstream in(movie, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t at = data.rfind(marker);
        EXPECT_NE(at, std::string::npos) << marker << " in " << movie;
        if (at != std::string::npos)
            data.replace(at + offset, bytes.size(), bytes);
        const std::string path = (m_folder / name).string();
        std::ofstream(path, std::ios::binary) << data;
        return path;
    }
    PlaylistElementClass* open(const std::string& path)
    {
        return PlaylistElementClass::elementWithPath(NSString::string(path));
    }

    NSAutoreleasePool m_pool;
    std::filesystem::path m_folder;
};

TEST_F(PlaylistElementTest, DerivesSizesRatesFieldsAndChannels)
{
    struct Case {
        const char* name;
        std::string arguments;
        int32_t width, height, codecWidth;
        float fps, pixelAspectRatio;
        bool anamorphic, interlaced, topFirst;
        int32_t channels;
    };
    const std::string video = "-f lavfi -i testsrc2=size=";
    const std::string uyvy = " -frames:v 5 -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy";
    const std::string zeroes(8, '\0');
    // 'pasp' with both spacings 0 says nothing of the pixels' shape: the size's own ratio stands.
    const std::string noSpacing = patched(
        "no-spacing.mov", make("sd-pasp.mov", video + "720x486:rate=30000/1001 -vf setsar=10/11" + uyvy), "pasp", 4,
        zeroes);
    // A clean aperture wider than the picture but of no height: no shape to take from it.
    const std::string flatAperture = patched(
        "flat-clap.mov", make("hd-clap.mov", video + "1920x1080:rate=25" + uyvy), "clap", 4,
        std::string("\0\0\x07\xD0\0\0\0\x01\0\0\0\0\0\0\0\x01", 16));
    const Case cases[] = {
        {"no-spacing", noSpacing, 720, 486, 720, 29.97003f, 0.900008976f, false, false, true, 0},
        {"flat-clap", flatAperture, 1920, 1080, 1920, 25.0f, 1.0f, false, false, true, 0},
        {"ntsc.mov", video + "720x486:rate=30000/1001 -frames:v 5 -c:v prores_ks -flags +ildct+ilme -vf setfield=bff",
         720, 486, 720, 29.97003f, 0.900008976f, false, true, false, 0},
        {"anamorphic.mov", video + "720x480:rate=30000/1001 -frames:v 5 -c:v prores_ks -vf setsar=40/33", 720, 480, 720,
         29.97003f, 0.888888896f * 4.0f / 3.0f, true, false, true, 0},
        {"squarish.mov", video + "720x480:rate=30000/1001 -frames:v 5 -c:v prores_ks -vf setsar=10/11", 720, 480, 720,
         29.97003f, 0.888888896f, false, false, true, 0},
        {"hdv.mov", video + "1440x1080:rate=25 -frames:v 5 -c:v prores_ks -vf setsar=4/3", 1920, 1080, 1920, 25.0f,
         1920.0f / 1440.0f, false, false, true, 0},
        {"tones.mov", video + "1280x720:rate=50 " + toneInput(0.2) + " -frames:v 5 -c:v prores_ks -c:a pcm_s24le",
         1280, 720, 1280, 50.0f, 1.0f, false, false, true, 16},
    };
    for (const Case& c : cases) {
        // A case names its movie, or a patched one by its path.
        PlaylistElementClass* element = open(c.arguments[0] == '/' ? c.arguments : make(c.name, c.arguments));
        ASSERT_NE(element, nullptr) << c.name;
        EXPECT_EQ(element->width(), c.width) << c.name;
        EXPECT_EQ(element->height(), c.height) << c.name;
        EXPECT_EQ(element->codecWidth(), c.codecWidth) << c.name;
        EXPECT_FLOAT_EQ(element->movieFps(), c.fps) << c.name;
        EXPECT_NEAR(element->pixelAspectRatio(), c.pixelAspectRatio, 1e-6) << c.name;
        EXPECT_EQ(element->isSdAnamorphic(), c.anamorphic) << c.name;
        EXPECT_EQ(element->isInterlaced(), c.interlaced) << c.name;
        EXPECT_EQ(element->isFirstFieldTop(), c.topFirst) << c.name;
        EXPECT_EQ(element->audioChannelCount(), c.channels) << c.name;
        EXPECT_EQ(element->sampleCount(), 5) << c.name;
        EXPECT_EQ(element->outPoint(), 5) << c.name;
        EXPECT_EQ(element->sampleCount(), element->duration() / element->timeStep()) << c.name;
    }
}

// 29.97 frames a second in milliseconds: durations of 33 and 34 alternate. Each frame's time is its own sample's
// start, where steps of one duration drift a frame off within a few seconds.
TEST_F(PlaylistElementTest, EachFramesTimeIsItsSamplesStartWhenDurationsAlternate)
{
    PlaylistElementClass* element = open(make("milliseconds.mov", "-f lavfi -i testsrc2=size=320x240:rate=30000/1001 "
                                                                  "-frames:v 150 -c:v prores_ks -video_track_timescale 1000"));
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(GetMediaTimeScale(element->media()), 1000);
    for (int64_t index = 0; index < 150; ++index) {
        long sample = 0;
        MediaTimeToSampleNum(element->media(), TimeValue(element->frameTime(index)), &sample, nullptr, nullptr);
        EXPECT_EQ(sample, index + 1) << element->frameTime(index);
    }
}

// The rate the display mode is chosen for: durations that round one rate to the media's units average to it; frames
// of whole multiples of the shortest get the rate of the shortest, so that the mode shows every frame; frames of
// other rates (24 then 30 a second) twice that, at which they last two and three periods in turn.
TEST_F(PlaylistElementTest, TheRateAveragesRoundedDurationsAndOtherwiseIsTheShortestFrames)
{
    const std::string frames = "-f lavfi -i testsrc2=size=320x240:rate=30000/1001 -frames:v 60 -c:v prores_ks ";
    struct Case {
        const char* name;
        std::string arguments;
        float fps;
    };
    const Case cases[] = {
        {"milliseconds.mov", frames + "-video_track_timescale 1000", 29.97f},
        // 24 frames a second for 30 frames, then 30 a second, in units of 1/120000 s.
        {"24-then-30.mov", frames + "-video_track_timescale 120000 -bsf:v 'setts=ts=if(lt(N\\,30)\\,N*5000\\,"
                                    "150000+(N-30)*4000)'",
         60.0f},
        // Frames of one and two 29.97 periods.
        {"1-then-2.mov", frames + "-video_track_timescale 30000 -bsf:v 'setts=ts=(N+floor(N/2))*1001'", 29.97f},
    };
    for (const Case& c : cases) {
        PlaylistElementClass* element = open(make(c.name, c.arguments));
        ASSERT_NE(element, nullptr) << c.name;
        EXPECT_EQ(element->sampleCount(), 60) << c.name;
        EXPECT_NEAR(element->movieFps(), c.fps, 0.02) << c.name;
    }
}

TEST_F(PlaylistElementTest, RefusesFilesThatAreNoPlayableMovie)
{
    const std::string good = make("good.mov", "-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 5 -c:v prores_ks");
    std::ifstream in(good, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string truncated = (m_folder / "truncated.mov").string();
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    const std::string text = (m_folder / "text.mov").string();
    std::ofstream(text) << "not a movie\n";
    const std::string audioOnly = make("audio.mov", toneInput(0.2) + " -c:a pcm_s24le");
    const std::string uyvy = make("uyvy.mov", "-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 5 -c:v rawvideo "
                                              "-pix_fmt uyvy422 -tag:v 2vuy");
    // The sample description's width (44 bytes into 'stsd', past its one entry's format) is 0: the picture cannot
    // be scaled.
    const std::string noWidth = patched("no-width.mov", uyvy, "stsd", 44, std::string(2, '\0'));
    // One frame: no second sample gives the time step, which is 0.
    const std::string oneFrame = make("one.mov", "-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 1 -c:v prores_ks");
    for (const std::string& path :
         {truncated, text, audioOnly, noWidth, oneFrame, (m_folder / "missing.mov").string()})
        EXPECT_EQ(open(path), nullptr) << path;
    EXPECT_NE(open(good), nullptr);
}

TEST_F(PlaylistElementTest, PlaylistTakesItsResolutionFromTheFirstElementAndSumsDurations)
{
    PlaylistElementClass* first =
        open(make("a.mov", "-f lavfi -i testsrc2=size=1280x720:rate=50 -frames:v 6 -c:v prores_ks"));
    PlaylistElementClass* second =
        open(make("b.mov", "-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 4 -c:v prores_ks"));
    ASSERT_TRUE(first && second);
    second->setMovieId(7);
    PlaylistClass* playlist = PlaylistClass::playlistWithElement(first);
    playlist->appendMovie(second);
    int32_t width = 0, height = 0;
    bool anamorphic = true, interlaced = true, top = false;
    playlist->getResolution(&width, &height, &anamorphic, &interlaced, &top);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    EXPECT_FALSE(interlaced);
    EXPECT_DOUBLE_EQ(playlist->frameRate(), 50.0);
    EXPECT_EQ(playlist->durationInFrames(), 7 + 5); // out + 1 - in each
    first->setInPoint(2);
    playlist->computeDuration();
    EXPECT_EQ(playlist->durationInFrames(), 5 + 5);
    EXPECT_EQ(playlist->getNextMovieById(0), second);
    EXPECT_EQ(playlist->getNextMovieById(7), nullptr);
    playlist->removeMovie(7);
    EXPECT_EQ(playlist->getMovieCount(), 1u);
    EXPECT_EQ(playlist->durationInFrames(), 5);
    EXPECT_EQ(playlist->getMovieByIndex(1), nullptr);
}

} // namespace
} // namespace EngineTest
