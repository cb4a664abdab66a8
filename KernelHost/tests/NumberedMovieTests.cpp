// The demos' judge of a recording, run as a person runs it on recordings FFmpeg made from a numbered movie: whole,
// looped, backward, with a frame dropped and another repeated, with frames out of order, with a silent channel, in a
// 3:2 cadence and at a variable rate, and an input's loop captured across its end, a frozen input captured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

struct Judged {
    int status = -1;
    std::string printed;
};

class NumberedMovieTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char folder[] = "/tmp/hl40-numbered-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        s_folder = folder;
        // 150 frames of NTSC with four tones and a timecode, uncompressed to keep the test short; each tone holds
        // whole cycles over the movie, so that an input looping it plays them unbroken.
        ASSERT_EQ(0, run(std::string(HL40_NUMBERED_MOVIE) + " make " + movie() +
                         " --frames 150 --channels 4 --codec 2vuy --timecode 10:00:00:00"));
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }

    static std::string movie() { return s_folder + "/movie.mov"; }

    static int run(const std::string& command) { return WEXITSTATUS(std::system(command.c_str())); }

    // A recording made from the movie by FFmpeg with these options.
    static std::string recording(const std::string& name, const std::string& options)
    {
        const std::string path = s_folder + "/" + name;
        EXPECT_EQ(0, run("ffmpeg -v error -y " + options + " -c:v rawvideo -tag:v 2vuy -c:a pcm_s24le " + path));
        return path;
    }

    static Judged judge(const char* source, const std::string& path, const std::string& judgedMovie = movie())
    {
        Judged judged;
        FILE* output =
            popen((std::string(HL40_NUMBERED_MOVIE) + " check " + source + " " + judgedMovie + " " + path).c_str(), "r");
        char block[4096];
        size_t got = 0;
        while (output && (got = fread(block, 1, sizeof block, output)) > 0)
            judged.printed.append(block, got);
        const int status = output ? pclose(output) : -1;
        judged.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return judged;
    }

    static std::string s_folder;
};

std::string NumberedMovieTest::s_folder;

TEST_F(NumberedMovieTest, TheMovieItselfIsAWholePlay)
{
    Judged judged = judge("--play", movie());
    EXPECT_EQ(0, judged.status) << judged.printed;
    EXPECT_NE(std::string::npos, judged.printed.find("played frames 0 to 149 (the movie's frames: 0 to 149)"))
        << judged.printed;
    EXPECT_NE(std::string::npos, judged.printed.find("missing: none")) << judged.printed;
    EXPECT_NE(std::string::npos, judged.printed.find("each of the 4 channels carried its tone throughout"))
        << judged.printed;
    EXPECT_NE(std::string::npos, judged.printed.find("Verdict: whole: every frame once")) << judged.printed;
}

TEST_F(NumberedMovieTest, ADroppedAndARepeatedFrameAreNamedAndFailThePlay)
{
    // Frame 10 left out, frame 19 shown twice (FFmpeg's loop filter repeats the frame before its start, as the
    // frames' checksums say); the sound as it was.
    Judged judged = judge("--play", recording("damaged.mov",
        "-i " + movie() + " -vf \"loop=loop=1:size=1:start=20,select='not(eq(n\\,10))',setpts=N/FRAME_RATE/TB\""));
    EXPECT_EQ(1, judged.status) << judged.printed;
    EXPECT_NE(std::string::npos, judged.printed.find("missing: 1 frames (10)")) << judged.printed;
    EXPECT_NE(std::string::npos, judged.printed.find("repeated: 1 frames (19), 2 extra fields")) << judged.printed;
    EXPECT_NE(std::string::npos, judged.printed.find("1 frames never shown")) << judged.printed;
    EXPECT_NE(std::string::npos, judged.printed.find("late fields")) << judged.printed;
}

// Nothing lost, but frame 19 shown twice: the play is not whole.
TEST_F(NumberedMovieTest, LateFieldsAloneFailThePlay)
{
    Judged judged = judge("--play", recording("repeated.mov",
        "-i " + movie() + " -vf \"loop=loop=1:size=1:start=20,setpts=N/FRAME_RATE/TB\""));
    EXPECT_EQ(1, judged.status) << judged.printed;
    EXPECT_NE(std::string::npos, judged.printed.find("missing: none")) << judged.printed;
    EXPECT_NE(std::string::npos, judged.printed.find("Verdict: late fields")) << judged.printed;
}

// A movie of 149 frames holds no whole number of its tones' cycles: where a play loops it, each tone's phase turns,
// and the sound, unbroken, is still whole.
TEST_F(NumberedMovieTest, TheSoundIsWholeAcrossTheLoopOfAMovieOfPartToneCycles)
{
    const std::string part = recording("part.mov", "-i " + movie() + " -vf trim=end_frame=149 -af atrim=end_sample=238638");
    Judged judged = judge("--play", recording("part-looped.mov", "-stream_loop 2 -i " + part), part);
    EXPECT_EQ(0, judged.status) << judged.printed;
    EXPECT_NE(std::string::npos, judged.printed.find("played frames 0 to 148, then 0 to 148, then 0 to 148: 2 loops"))
        << judged.printed;
    EXPECT_NE(std::string::npos, judged.printed.find("Verdict: whole")) << judged.printed;
}

// The first line of frames says how the play went: a loop and a half, or the movie backward.
TEST_F(NumberedMovieTest, LoopedAndBackwardPlaysReadAsTheyWent)
{
    const struct {
        const char* name;
        std::string options;
        const char* played;
    } cases[] = {
        {"looped.mov", "-stream_loop 1 -i " + movie() + " -vf trim=end_frame=208 -af atrim=end_sample=333133",
         "played frames 0 to 149, then 0 to 57: 1 loop"},
        {"backward.mov", "-i " + movie() + " -vf reverse -af areverse", "played frames 149 down to 0 ("},
    };
    for (const auto& c : cases) {
        Judged judged = judge("--play", recording(c.name, c.options));
        EXPECT_EQ(0, judged.status) << c.name << judged.printed;
        EXPECT_NE(std::string::npos, judged.printed.find(c.played)) << c.name << judged.printed;
        EXPECT_NE(std::string::npos, judged.printed.find("Verdict: whole")) << c.name << judged.printed;
    }
}

// Frame 7 shown right after 3, then 4 to 6, then 8 on (as a box that took a late frame before the earlier ones):
// nothing is missing, three frames are out of order, and the play fails.
TEST_F(NumberedMovieTest, FramesShownAfterALaterOneAreOutOfOrderNotMissing)
{
    const std::string pieces = "[0:v]split=4[a][b][c][d];"
                               "[a]trim=start_frame=0:end_frame=4,setpts=PTS-STARTPTS[a1];"
                               "[b]trim=start_frame=7:end_frame=8,setpts=PTS-STARTPTS[b1];"
                               "[c]trim=start_frame=4:end_frame=7,setpts=PTS-STARTPTS[c1];"
                               "[d]trim=start_frame=8,setpts=PTS-STARTPTS[d1];"
                               "[a1][b1][c1][d1]concat=n=4:v=1:a=0,setpts=N/FRAME_RATE/TB[v]";
    Judged judged = judge("--play", recording("reordered.mov", "-i " + movie() + " -filter_complex \"" + pieces +
                                                                   "\" -map [v] -map 0:a"));
    EXPECT_EQ(1, judged.status) << judged.printed;
    EXPECT_NE(std::string::npos, judged.printed.find("missing: none")) << judged.printed;
    EXPECT_NE(std::string::npos,
              judged.printed.find("out of order: 3 frames (4-6), each shown after a later one (the first after 7)"))
        << judged.printed;
    EXPECT_NE(std::string::npos, judged.printed.find("Verdict: 3 frames out of order.")) << judged.printed;
}

TEST_F(NumberedMovieTest, ASilentChannelIsNamed)
{
    Judged judged = judge("--play", recording("silent.mov", "-i " + movie() + " -af pan='4c|c0=c0|c1=c1|c2=0*c2|c3=c3'"));
    EXPECT_EQ(1, judged.status) << judged.printed;
    EXPECT_NE(std::string::npos, judged.printed.find("\n    3: 0 of")) << judged.printed;
    EXPECT_EQ(std::string::npos, judged.printed.find(" 2: ")) << judged.printed;
}

// A play that broke off after three frames holds no whole tenth of a second of sound: the judge says so, with no
// counts of nothing.
TEST_F(NumberedMovieTest, APlayTooShortForItsSoundSaysSoWithoutMarkerValues)
{
    Judged judged = judge("--play", recording("short.mov", "-i " + movie() + " -frames:v 3 -t 0.1"));
    EXPECT_EQ(1, judged.status) << judged.printed;
    EXPECT_NE(std::string::npos, judged.printed.find("sound: not judged")) << judged.printed;
    EXPECT_EQ(std::string::npos, judged.printed.find("of 0")) << judged.printed;
    EXPECT_EQ(std::string::npos, judged.printed.find("-1.0")) << judged.printed;
    EXPECT_NE(std::string::npos, judged.printed.find("the play broke off")) << judged.printed;
}

// A 23.976 movie and one of 24 then 30 frames a second, recorded at 59.94 fields: in the cadence their own sample
// times give (3:2 for 24) a play is whole; the same frames held whole pictures at 29.97 (a frame repeated every
// fourth) are late, though none is missing.
TEST_F(NumberedMovieTest, PulldownAndVariableRatePlaysAreJudgedByTheMoviesSampleTimes)
{
    const std::string film = s_folder + "/film.mov";
    ASSERT_EQ(0, run(std::string(HL40_NUMBERED_MOVIE) + " make " + film +
                     " --frames 48 --rate 24000/1001 --channels 2 --codec 2vuy"));
    // Frames 0-23 last 1/24 s, 24-47 1/30 s, in a time scale of 120 a second.
    const std::string variable = recording("variable.mov", "-i " + movie() +
        " -an -vf \"trim=end_frame=48,settb=1/120,setpts='if(lt(N,24),5*N,120+4*(N-24))'\" -fps_mode passthrough"
        " -enc_time_base 1/120 -video_track_timescale 120");
    // Fields at 59.94: the top field of each even picture of the movie resampled to 59.94, the bottom of each odd.
    const std::string interlaced = ",setfield=tff\" -r 30000/1001 -field_order tt";
    const std::string cadence = " -vf \"fps=60000/1001,separatefields,select='not(mod(n\\,4))+eq(mod(n\\,4)\\,3)',"
                                "weave=first_field=top,setpts=N*2002/(60000*TB)" + interlaced;
    const std::string wholePictures = " -vf \"fps=30000/1001" + interlaced;
    const struct {
        const char* name;
        const std::string& movie;
        std::string filter;
        int status;
    } cases[] = {
        {"pulldown.mov", film, cadence, 0},
        {"film-frames.mov", film, wholePictures, 1},
        {"variable-cadence.mov", variable, cadence, 0},
        {"variable-frames.mov", variable, wholePictures, 1},
    };
    for (const auto& c : cases) {
        Judged judged = judge("--play", recording(c.name, "-i " + c.movie + c.filter), c.movie);
        EXPECT_EQ(c.status, judged.status) << c.name << judged.printed;
        EXPECT_NE(std::string::npos, judged.printed.find("missing: none")) << c.name << judged.printed;
        EXPECT_NE(std::string::npos, judged.printed.find(c.status ? "Verdict: late fields" : "Verdict: whole"))
            << c.name << judged.printed;
    }
}

// A capture from frame 120 of the looping input across its end: consecutive, with the input's timecode from where
// the capture started; a play that does not start at the first frame has broken off. The same capture with the
// movie's own start as its timecode is a wrong file (3), not a loss.
TEST_F(NumberedMovieTest, ACaptureAcrossTheInputsLoopIsWholeWithTheInputsTimecode)
{
    const std::string across = "-stream_loop 1 -i " + movie() +
        " -vf trim=start_frame=120:end_frame=180,setpts=N/FRAME_RATE/TB"
        " -af atrim=start_sample=192192:end_sample=288288,asetpts=N/SR/TB";
    const std::string looped = recording("looped.mov", across + " -timecode 10:00:04:00");
    Judged captured = judge("--capture", looped);
    EXPECT_EQ(0, captured.status) << captured.printed;
    EXPECT_NE(std::string::npos, captured.printed.find("input frames 120 to 29")) << captured.printed;
    EXPECT_NE(std::string::npos, captured.printed.find("timecode: 10:00:04:00 (the input's at frame 120: 10:00:04:00)"))
        << captured.printed;
    EXPECT_NE(std::string::npos, captured.printed.find("pictures written (in frame periods): 60, shown after the edits: 60"))
        << captured.printed;
    Judged played = judge("--play", looped);
    EXPECT_EQ(1, played.status) << played.printed;
    EXPECT_NE(std::string::npos, played.printed.find("the play broke off"))
        << played.printed;
    Judged wrong = judge("--capture", recording("wrong-timecode.mov", across + " -timecode 10:00:00:00"));
    EXPECT_EQ(3, wrong.status) << wrong.printed;
    EXPECT_NE(std::string::npos, wrong.printed.find("Verdict: the timecode is not the input's.")) << wrong.printed;
}

// A sample the recorder held two frame periods (the picture after it never came) is a loss, shown as a repeat where
// the missing frame belonged: not an edit that hides a written picture.
TEST_F(NumberedMovieTest, ASampleHeldTwoPeriodsIsALossNotAHiddenEdit)
{
    const std::string held = recording("held.mov", "-i " + movie() +
                                                        " -vf \"select='not(eq(n\\,10))'\" -fps_mode passthrough"
                                                        " -timecode 10:00:00:00");
    Judged captured = judge("--capture", held);
    EXPECT_EQ(1, captured.status) << captured.printed;
    EXPECT_NE(std::string::npos, captured.printed.find("missing: 1 frames (10)")) << captured.printed;
    EXPECT_NE(std::string::npos, captured.printed.find("pictures written (in frame periods): 150, shown after the edits: 150"))
        << captured.printed;
    EXPECT_EQ(std::string::npos, captured.printed.find("edits hide")) << captured.printed;
}

// At 59.94 the box marks the input's timecode drop-frame, keeping its labels: a capture of a movie whose timecode is
// the non-drop-frame form is judged by those labels, counted from the movie's start; other labels are a wrong file.
TEST_F(NumberedMovieTest, ANonDropFrameInputAt5994IsJudgedAgainstTheDropFrameTrack)
{
    const std::string fast = s_folder + "/fast.mov";
    ASSERT_EQ(0, run(std::string(HL40_NUMBERED_MOVIE) + " make " + fast +
                     " --size 320x240 --rate 60000/1001 --frames 120 --channels 2 --codec 2vuy --timecode 01:09:59:00"));
    // From frame 60 on: one second later, 01:10:00:00, a label drop-frame keeps (each tenth minute).
    const std::string from60 = "-i " + fast + " -vf trim=start_frame=60,setpts=N/FRAME_RATE/TB"
                               " -af atrim=start_sample=48048,asetpts=N/SR/TB";
    for (const auto& [timecode, status] : {std::pair{"01:10:00;00", 0}, std::pair{"01:10:00:00", 0},
                                           std::pair{"01:09:59;56", 3}}) {
        Judged captured = judge("--capture", recording("fast-capture.mov", from60 + " -timecode '" + timecode + "'"), fast);
        EXPECT_EQ(status, captured.status) << timecode << captured.printed;
        EXPECT_NE(std::string::npos, captured.printed.find("(the input's at frame 60: 01:10:00:00)"))
            << timecode << captured.printed;
    }
}

// make refuses what it cannot make as a usage error that names the value, and makes nothing.
TEST_F(NumberedMovieTest, MakeRefusesBadValuesByName)
{
    for (const char* options : {"--timecode abc", "--timecode 25:00:00:00", "--timecode 00:61:00:00",
                                "--timecode 00:00:00:30", "--timecode '00:01:00;00' --rate 30000/1001",
                                "--timecode '00:00:10;00' --rate 25/1", "--codec foo", "--rate 0/0", "--rate 30",
                                "--frames 0", "--channels 17", "--size 100x"}) {
        const std::string path = s_folder + "/refused.mov";
        Judged made;
        FILE* output = popen((std::string(HL40_NUMBERED_MOVIE) + " make " + path + " " + options + " 2>&1").c_str(), "r");
        char block[4096];
        for (size_t got; output && (got = fread(block, 1, sizeof block, output)) > 0;)
            made.printed.append(block, got);
        const int status = output ? pclose(output) : -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << options << made.printed;
        std::string value = std::string(options).substr(std::string(options).find(' ') + 1);
        value = value.substr(0, value.find(' '));
        value.erase(std::remove(value.begin(), value.end(), '\''), value.end());
        EXPECT_NE(std::string::npos, made.printed.find(value + ": not")) << options << made.printed;
        EXPECT_FALSE(std::filesystem::exists(path)) << options;
    }
}

// An input that froze: the capture holds one frame many times over, every one numbered, nothing missing. Repeats a
// capture holds are pictures the input never sent in their place, a loss (1), not a whole capture.
TEST_F(NumberedMovieTest, ACaptureOfAFrozenInputIsALoss)
{
    // Frame 20 shown 20 times more (FFmpeg's loop filter repeats the frame before its start).
    const std::string frozen = recording(
        "frozen.mov", "-i " + movie() + " -vf \"loop=loop=20:size=1:start=21,setpts=N/FRAME_RATE/TB\" -timecode 10:00:00:00");
    Judged captured = judge("--capture", frozen);
    EXPECT_EQ(1, captured.status) << captured.printed;
    EXPECT_NE(std::string::npos, captured.printed.find("missing: none")) << captured.printed;
    EXPECT_NE(std::string::npos, captured.printed.find("repeated: 1 frames (20)")) << captured.printed;
}

}  // namespace
