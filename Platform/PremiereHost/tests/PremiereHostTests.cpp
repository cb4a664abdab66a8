// premiere-host run as a program with the test player: the session's selectors and results, every suite function
// by position, render completions, a movie timeline. Everything is read back from the host's output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs the host as a separate program and judges it by what it prints. Each test writes a session
// as text, the fixture's host function runs it and collects the output lines and exit status in a
// HostRun, and the checks look for lines by pattern. Host and plug-in lines arrive in one stream,
// so their order can be checked as well. Requests and completions are paired by the id printed in
// both, and the last line shows whether anything given out was kept.
struct HostRun {
    // Stays -1 if the program could not be started; otherwise it is what pclose returned, a wait
    // status and not a bare exit code.
    int status = -1;
    std::vector<std::string> lines;

    // The lines the pattern matches whole ('*' standing for any text).
    std::vector<std::string> matching(const std::string& pattern) const
    {
        std::vector<std::string> out;
        for (const std::string& line : lines)
            if (matches(pattern.c_str(), line.c_str()))
                out.push_back(line);
        return out;
    }
    // A star matches nothing, or takes one character of the text and is tried again. At the end of
    // the pattern the text must have ended too, so a pattern without a star needs an equal line:
    // "call 12 *" matches "call 12 -> 0", "call 12" does not.
    static bool matches(const char* pattern, const char* text)
    {
        if (*pattern == '*')
            return matches(pattern + 1, text) || (*text && matches(pattern, text + 1));
        return *pattern ? *pattern == *text && matches(pattern + 1, text + 1) : !*text;
    }
    bool has(const std::string& pattern) const { return !matching(pattern).empty(); }
    std::string text() const
    {
        std::string all;
        for (const std::string& line : lines)
            all += line + "\n";
        return all;
    }
};

// Gives each test a folder of its own for session, preferences and movie, so no stored state
// passes from one test to another.
class PremiereHostTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, since mkdtemp puts the real name in place of the X's.
        char folder[] = "/tmp/premiere-host-test-XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        m_folder = folder;
        // Set in this process and inherited by the host that popen starts.
        setenv("HL40_BUNDLE_PATH_PREMIERE", TEST_PLUGINS, 1);
        setenv("HL40_PREFERENCES_ROOT", m_folder.c_str(), 1);
    }
    void TearDown() override { std::system(("rm -rf " + m_folder).c_str()); }

    HostRun host(const std::string& session)
    {
        std::string file = m_folder + "/session";
        // The temporary stream is closed at the end of this statement, so the session is
        // completely written before the host reads it.
        std::ofstream(file) << session;
        HostRun run;
        // The folder holds the package's own player too: the tests name theirs.
        std::string command = "'" + std::string(PREMIERE_HOST) + "' --plugin TestPlayer --virtual-clock " + file + " 2>&1";
        // The command joins the error output to the standard output, so both end up in the lines.
        FILE* out = popen(command.c_str(), "r");
        if (!out)
            return run;
        char line[4096];
        while (fgets(line, sizeof line, out)) {
            std::string text(line);
            // The newline goes because patterns match whole lines; the test also covers a last
            // line that has none.
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            run.lines.push_back(text);
        }
        // Waits for the host to end before returning its status.
        run.status = pclose(out);
        return run;
    }

    // Each request the plug-in saw taken for later was completed exactly once, never inside its call.
    static void expectEachRequestAnsweredOnce(const HostRun& run)
    {
        // Counts completions by request id. Each matched request then removes its entry, so what
        // remains belongs to no request.
        std::map<int, int> completions;
        for (const std::string& line : run.matching("plugin completion *")) {
            int id = 0;
            // Seven characters and the terminating zero, matching the width in the format below.
            char context[8] = "";
            ASSERT_EQ(sscanf(line.c_str(), "plugin completion id=%d context=%7s", &id, context), 2) << line;
            EXPECT_STREQ(context, "ok");
            ++completions[id];
        }
        int requests = 0;
        // Only requests with result 0x10000 are owed a completion; those answered at once or
        // refused print another result.
        for (const std::string& line : run.matching("plugin request id=* result=0x10000 *")) {
            int id = 0;
            ASSERT_EQ(sscanf(line.c_str(), "plugin request id=%d", &id), 1);
            ++requests;
            EXPECT_EQ(completions[id], 1) << "request " << id << "\n" << run.text();
            // The lookup above inserts a zero for a missing id, so this also clears that entry and
            // a missing completion is not reported twice.
            completions.erase(id);
        }
        // Without this the function would pass on a run that made no requests.
        EXPECT_GT(requests, 0);
        EXPECT_TRUE(completions.empty()) << "completions of requests never made";
    }

    std::string m_folder;
};

// Selectors by name, and a few by number (99 has no name).
TEST_F(PremiereHostTest, AWholeSessionCallsTheSelectorsInOrderAndLogsTheAnswers)
{
    HostRun run = host(R"(# a session as the editor runs it
timeline pattern 1920x1080 30000/1001 frames=300 fields=1
prefs )" + m_folder + R"(/player.prefs
start-up
14 0
plug-in-info 1
new-instance
has-audio 1
view-parameters
activate 1
pixel-formats
device-name
parse-sequence
real-time-status min
preroll 0 300f 10f 0 1.0
play
run 0.2
get-position
stop
set-position 20f
run 0.2
57
99
preferences-dialog
dispose
shut-down
)");
    ASSERT_EQ(run.status, 0) << run.text();
    // One call for each of the 21 steps other than the two run lines, in session order. Selector
    // 14 appears twice because the session reaches it once by number and once by name, and the
    // unknown 99 is answered with 9 without ending the session.
    std::vector<std::string> expected = {"call 1 -> 0",  "call 14 -> 0", "call 14 -> 4",  "call 21 -> 0",
                                         "call 4 -> 0",  "call 5 -> 0",  "call 62 -> 0",  "call 67 -> 0",
                                         "call 74 -> 0", "call 79 -> 0", "call 80 -> 0",  "call 60 -> 0",
                                         "call 55 -> 0", "call 57 -> 0", "call 10 -> 0",  "call 56 -> 0",
                                         "call 57 -> 0", "call 99 -> 9", "call 34 -> 0", "call 12 -> 0",  "call 2 -> 0"};
    // Compares the whole list, so a missing, extra or misplaced call fails, not only a wrong
    // answer.
    EXPECT_EQ(run.matching("call *"), expected) << run.text();
    EXPECT_TRUE(run.has("host load */TestPlayer.bundle"));
    EXPECT_TRUE(run.has("answer 1 identity=\"HL40 test player\""));
    EXPECT_TRUE(run.has("answer 14 words=0x54455354,0x0,0x0,0x4,*"));
    // The tick count is that of 30000/1001: 254016000000 x 1001 / 30000 = 8475667200.
    EXPECT_TRUE(run.has("plugin created player=1 zero-filled=1 ticks-per-frame=8475667200 processors=* "
                        "size=1920x1080 prefs=none unknown-version-refused=1"))
        << run.text();
    EXPECT_TRUE(run.has("answer 67 width=0 height=0 count=2 formats=VUYA,bgra"));
    EXPECT_TRUE(run.has("answer 74 word12=0 word16=0 word20=0 name=\"Test Player\""));
    EXPECT_TRUE(run.has("plugin segment 0 key=segment-1 type=RenderableNodeCompositorImpl inputs=1"));
    EXPECT_TRUE(run.has("answer 80 time=-91445760000000000 next=91445760000000000 status=0"));
    // 20 frames of 8475667200 ticks, the position set after the stop.
    EXPECT_TRUE(run.has("answer 57 position=169513344000 playing=0"));
    // Audio from frame 10 on: the tone on the first channel, the frame number on the second, the rest untouched.
    EXPECT_TRUE(run.has("plugin audio result=0 ch1[1]=-0.4619 ch2=0.0781 untouched=14")) << run.text();
    EXPECT_TRUE(run.has("host prefs stored 564e4c560000000001000000000100000000000000000000")) << run.text();
    expectEachRequestAnsweredOnce(run);
    EXPECT_FALSE(run.has("*inside-request*"));
    EXPECT_TRUE(run.has("render done player=1 id=* frame=20"));
    // Nothing the plug-in was given is left over.
    EXPECT_EQ(run.lines.back(), "host end frames=0 blocks=0 suites=0 segment-objects=0");

    // The stored block is handed to the next instance.
    HostRun again = host("prefs " + m_folder + "/player.prefs\nnew-instance\ndispose\n");
    EXPECT_TRUE(again.has("plugin created * prefs=given *")) << again.text();
}

// Each suite function in its position answers as that function: the plug-in names the position it calls, the host
// the function that ran.
TEST_F(PremiereHostTest, EverySuiteFunctionIsReachedAtItsPosition)
{
    // With requests answered at once, no later completions mix with the calls being matched.
    HostRun run = host("render now\nnew-instance\n76\ndispose\n");
    ASSERT_EQ(run.status, 0) << run.text();
    // The expected start of the host's log line for each function, in table order: entry 0 is
    // position 1. Some entries include arguments and results, which checks the values passed as
    // well, such as rate 25 giving 10160640000 ticks.
    std::map<std::string, std::vector<std::string>> functions = {
        {"memory", {"memory new", "memory dispose"}},
        {"rollcrawl", {"rollcrawl info", "rollcrawl render"}},
        {"render", {"render reserved1", "render request", "render register-callback", "render reserved4", "render cancel",
                    "render reserved6", "render reserved7", "render reserved8", "render reserved9", "render reserved10",
                    "render reserved11", "render reserved12", "render reserved13", "render drops-reported"}},
        {"audio", {"audio reserved1", "audio start", "audio range", "audio samples", "audio scrub", "audio reserved6",
                   "audio reserved7", "audio speed", "audio stop"}},
        {"memorymanager", {"memorymanager reserve", "memorymanager reserved2", "memorymanager reserved3",
                           "memorymanager reserved4", "memorymanager reserved5", "memorymanager reserved6",
                           "memorymanager reserved7", "memorymanager reserved8", "memorymanager reserved9",
                           "memorymanager reserved10", "memorymanager reserved11", "memorymanager dispose-string"}},
        {"legacy", {"legacy ticks-per-frame rate=25 sample-size=1 -> 10160640000"}},
        {"devicecontrol", {"devicecontrol prepare", "devicecontrol preroll", "devicecontrol play", "devicecontrol stop"}},
        {"ppix", {"ppix dispose", "ppix pixels", "ppix bounds", "ppix row-bytes", "ppix reserved5", "ppix pixel-format",
                  "ppix reserved7", "ppix reserved8", "ppix render-time"}},
        {"imageprocessing", {"imageprocessing reserved1", "imageprocessing reserved2", "imageprocessing reserved3",
                             "imageprocessing reserved4", "imageprocessing convert bgra 32x16 -> uyvy 16x8 quality=2 -> 0"}},
        {"scope", {"scope draw"}},
        {"time", {"time ticks-per-second", "time reserved2", "time ticks-per-sample rate=48000 -> 0 ticks=5292000"}},
        {"error", {"error kind=2 title=\"Title\" message=\"Message\""}},
        {"segment", {"segment reserved1", "segment acquire timeline=1 count=1", "segment reserved3", "segment release",
                     "segment reserved5", "segment count", "segment at index=0", "segment node-for-key",
                     "segment release-node", "segment node-type", "segment input-count", "segment input-at",
                     "segment operator-count", "segment operator-at", "segment reserved15",
                     "segment property node=3 name=MediaNode::ClipSpeed -> 0 value=1.0"}},
        {"mediaaccelerator", {"mediaaccelerator reserved1"}},
    };
    // Calls announced and not yet seen in the host's log, oldest first.
    std::vector<std::pair<std::string, int>> pending;
    std::set<std::pair<std::string, int>> reached;
    for (const std::string& line : run.lines) {
        char suiteName[32];
        int at = 0;
        // The plug-in prints suite and position before it calls, so the announcement waits here
        // for the host's line.
        if (sscanf(line.c_str(), "plugin calls %31s %d", suiteName, &at) == 2) {
            pending.emplace_back(suiteName, at);
            continue;
        }
        // Other plug-in lines are reports, and host lines with nothing announced belong to the
        // session itself.
        if (line.rfind("plugin ", 0) == 0 || pending.empty())
            continue;
        // The pair is copied out, so the names stay valid after the erase.
        auto [suite, position] = pending.front();
        pending.erase(pending.begin());
        // Checked before the subscript below, since a map lookup with an unknown suite would add
        // it and a wrong position would read outside the list.
        ASSERT_TRUE(functions.count(suite) && position >= 1 && size_t(position) <= functions[suite].size()) << suite;
        // Searching backwards from position 0 can only match at the start, which makes this a test
        // for a prefix.
        EXPECT_EQ(line.rfind(functions[suite][size_t(position) - 1], 0), 0u)
            << suite << " " << position << " ran as: " << line;
        reached.emplace(suite, position);
    }
    // The loop above judges only calls that were made; this one finds the positions nobody called.
    for (auto& [suite, names] : functions)
        for (size_t i = 1; i <= names.size(); ++i)
            EXPECT_TRUE(reached.count({suite, int(i)})) << suite << " " << i << " was not called";
    // 32 pixels of four bytes make the 128 bytes of a row.
    EXPECT_TRUE(run.has("plugin ppix bounds=32x16 row-bytes=128 format=bgra"));
    EXPECT_TRUE(run.has("plugin converted=80108010")) << run.text();  // black in 4:2:2
    EXPECT_TRUE(run.has("plugin processors=*"));
    EXPECT_EQ(run.lines.back(), "host end frames=0 blocks=0 suites=0 segment-objects=0");
}

// A slow host: requests wait their turn, a stop cancels them, and each is still answered once (without a frame
// when canceled), before the instance is disposed; those pending at the dispose are answered as canceled.
TEST_F(PremiereHostTest, RenderCompletionsComeOnceEvenWhenCanceled)
{
    // The first play makes requests 1 to 4, which the stop cancels. The position step makes
    // request 5, which has time to finish as 1 second is longer than the delay of 0.5. The second
    // play makes 6 to 9, still waiting at the dispose.
    HostRun run = host("render later delay=0.5\nnew-instance\nplay 0 300f 0\nstop\nrun 0.1\nset-position 5f\nrun 1\n"
                       "play 0 300f 100f\ndispose\n");
    ASSERT_EQ(run.status, 0) << run.text();
    expectEachRequestAnsweredOnce(run);
    EXPECT_FALSE(run.has("*inside-request*"));
    // Four, not eight: the plug-in cancels at the stop only, and the host answers the others
    // itself at the dispose.
    EXPECT_EQ(run.matching("plugin cancel id=* result=0").size(), 4u) << run.text();
    // Four from the stop and four from the dispose.
    EXPECT_EQ(run.matching("plugin completion * frame=null *").size(), 8u) << run.text();
    EXPECT_TRUE(run.has("render done player=1 id=5 frame=5"));
    // The last four were still waiting when the instance went: answered without frames before the dispose.
    size_t dispose = 0, lastCompletion = 0;
    // Keeps the last index of each kind. Were the dispose call absent, its index would stay 0 and
    // the comparison below would fail.
    for (size_t i = 0; i < run.lines.size(); ++i) {
        if (run.lines[i] == "call 12 -> 0")
            dispose = i;
        if (run.lines[i].rfind("plugin completion", 0) == 0)
            lastCompletion = i;
    }
    EXPECT_LT(lastCompletion, dispose);
    EXPECT_TRUE(run.has("render done player=1 id=9 canceled")) << run.text();
    EXPECT_EQ(run.lines.back(), "host end frames=0 blocks=0 suites=0 segment-objects=0");
}

TEST_F(PremiereHostTest, RendersAnsweredAtOnceOrRefused)
{
    HostRun now = host("render now\nnew-instance\nset-position 7f\ndispose\n");
    EXPECT_TRUE(now.has("plugin request id=1 result=0x0 at-once=yes")) << now.text();
    // The session names no timeline, so the default 30000/1001 applies: 7 x 8475667200 =
    // 59329670400.
    EXPECT_TRUE(now.has("render request player=1 time=59329670400 formats=VUYA,bgra size=64x36 id=1 -> 0 frame=7"));
    // A frame returned within the call must not be answered a second time.
    EXPECT_FALSE(now.has("*completion*"));
    HostRun refused = host("render refuse\nnew-instance\nset-position 7f\ndispose\n");
    // A refused request has no usable id, so it shows as -1.
    EXPECT_TRUE(refused.has("plugin request id=-1 result=0xffffffff at-once=no")) << refused.text();
}

TEST_F(PremiereHostTest, ATimelineFromAMovieFile)
{
    std::string movie = m_folder + "/movie.mov";
    // Makes 10 frames at 25 per second, 0.4 seconds of picture and sound. If ffmpeg is absent or
    // fails, the test stops here.
    ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
                           "sine=frequency=1000:sample_rate=48000 -ac 2 -frames:v 10 -t 0.4 -c:v mpeg4 -c:a pcm_s16le " +
                           movie)
                              .c_str()),
              0);
    // Frame 30 lies beyond the 10 frames of the movie, which tries the clamp in frameAt; preroll
    // then brings in the sound.
    HostRun run = host("timeline movie " + movie + " par=10/11\nrender now\nnew-instance\nset-position 3f\n"
                       "set-position 30f\npreroll 0 10f 0\ndispose\n");
    ASSERT_EQ(run.status, 0) << run.text();
    EXPECT_TRUE(run.has("host timeline movie 320x240 25/1 frames=10 fields=1 par=10/11 *")) << run.text();
    EXPECT_TRUE(run.has("render request * formats=VUYA,bgra size=64x36 id=1 -> 0 frame=3"));
    EXPECT_TRUE(run.has("render request * id=2 -> 0 frame=9"));  // past the end: the last frame
    // The movie's stereo sound: FFmpeg's sine at an eighth of full scale, made stereo 3 dB down, one sample in.
    EXPECT_TRUE(run.has("plugin audio result=0 ch1[1]=0.0115 ch2=0.0000 untouched=14")) << run.text();
}

TEST_F(PremiereHostTest, APlayerThatRefusesToStartIsNotUsedFurther)
{
    setenv("TEST_PLAYER_REFUSE_STARTUP", "1", 1);
    HostRun run = host("start-up\nnew-instance\ndispose\n");
    // Removed right after the run, before any check, so that hosts started by later tests in this
    // process do not inherit it.
    unsetenv("TEST_PLAYER_REFUSE_STARTUP");
    EXPECT_EQ(run.status, 0);
    // The other two steps must make no call: after the refusal, call 1 is the only one.
    EXPECT_EQ(run.matching("call *"), std::vector<std::string>{"call 1 -> 99"}) << run.text();
    EXPECT_TRUE(run.has("host start-up refused: the session ends"));
}

TEST_F(PremiereHostTest, AWrongStepEndsTheSessionWithItsLine)
{
    for (const char* wrong :
         {"timeline pattern 0x0 1/1", "set-position soon", "set-preferences 56", "frobnicate", "run -1"}) {
        HostRun run = host(std::string("new-instance\n") + wrong + "\ndispose\n");
        // In the wait status the exit code sits one byte up, so this expects exit code 1.
        EXPECT_EQ(run.status, 1 << 8) << wrong;
        EXPECT_TRUE(run.has("host session line 2: *")) << run.text();
        EXPECT_FALSE(run.has("call 12 *")) << wrong;
    }
}

}  // namespace
