// Numbered movies whose frames last different times, played once through the engine: the numbers the box's main
// output carried, judged as the numbered check judges a recording, and each frame held for its own duration; a
// movie of 24 then 30 frames a second in the 720p mode at 59.94, two and three pictures in turn, then two.
#include "EngineFixture.h"

#include "VelnorPlaybackSDK.h"

#include <Emulator/MovingInput.h>
#include <FieldSequence.h>
#include <MovieMaker.h>

#include <algorithm>

namespace EngineTest {
namespace {

constexpr int kMovieFrames = 40;
constexpr int kUyvy = 2;

struct DurationCase
{
    const char* name;
    // FFmpeg's expression for frame N's time in 1001ths of a 30000 scale, empty for the movie as made.
    const char* times;
    int (*periods)(int frame);  // NTSC frame periods each frame lasts
};

// A frame and the fields it stayed on the output for.
struct HeldFrame
{
    int64_t number;
    size_t fields;
};

// The numbers a play's main output carried.
class NumberedPlayTest : public EngineTest
{
protected:
    // The number each field of the main output carried, in order, from a picture's first field (each picture of a
    // progressive output).
    std::vector<int64_t> fieldNumbers()
    {
        std::vector<int64_t> numbers;
        for (const Field& field : fieldsShown())
            if (field.picture && !field.bytes.empty() && !(numbers.empty() && field.field == 1))
                numbers.push_back(Emulator::MovingInput::frameNumber(field.bytes.data(), field.width, field.lines,
                                                                     kUyvy, size_t(field.width) * 2));
        return numbers;
    }

    // The numbers as frames, each with the fields (or pictures) it stayed for.
    static std::vector<HeldFrame> heldFrames(const std::vector<int64_t>& numbers)
    {
        std::vector<HeldFrame> runs;
        for (int64_t number : numbers) {
            if (!runs.empty() && runs.back().number == number)
                runs.back().fields++;
            else
                runs.push_back({number, 1});
        }
        return runs;
    }
};

class FrameDurationTest : public NumberedPlayTest, public ::testing::WithParamInterface<DurationCase>
{
protected:
    std::string numberedMovie(const DurationCase& c)
    {
        NumberedMovie::MovieShape shape;
        shape.frames = kMovieFrames;
        shape.channels = 0;
        const std::string made = moviePath("made.mov");
        std::string error;
        EXPECT_TRUE(NumberedMovie::makeMovie(shape, made, error)) << error;
        if (!*c.times)
            return made;
        const std::string path = moviePath(std::string(c.name) + ".mov");
        EXPECT_TRUE(runFfmpeg("-i '" + made + "' -c copy -video_track_timescale 30000 -bsf:v 'setts=ts=(" + c.times +
                              ")*1001' '" + path + "'"));
        return path;
    }
};

// Looping, so that a whole pass of the movie lies between two others: each frame of the second pass, the first
// and the last included, stays on for its own duration.
TEST_P(FrameDurationTest, EachFrameStaysOnForItsOwnDuration)
{
    const DurationCase& c = GetParam();
    openEngine(numberedMovie(c));
    ASSERT_EQ(playlist->getMovieByIndex(0)->sampleCount(), kMovieFrames);
    perform([this] { engine->scrubAtFrame(0); });
    run(0.1);
    int periods = 0;
    for (int frame = 0; frame < kMovieFrames; ++frame)
        periods += c.periods(frame);
    // The sound's blocks, one a period, loop after as many periods as the pictures take.
    EXPECT_EQ(playlist->getMovieByIndex(0)->outputPeriodOf(kMovieFrames, 30000.0 / 1001), periods);
    perform([this] { engine->play(); });
    // A pass more than the check needs: on a busy machine the play's first frames may take some periods to come.
    run((3.5 * periods + 10) * 1001 / 30000);
    perform([this] { engine->stop(); });

    const std::vector<int64_t> numbers = fieldNumbers();
    NumberedMovie::FieldSequence sequence(kMovieFrames, true);
    for (size_t field = 0; field + 1 < numbers.size(); field += 2)
        sequence.addPicture(numbers[field], numbers[field + 1]);
    const NumberedMovie::SequenceReport report = sequence.report();
    EXPECT_GE(report.passes, 2u);
    EXPECT_FALSE(report.lostFrames()) << ::testing::PrintToString(report.missing);
    EXPECT_EQ(report.mixedPictures, 0u);
    EXPECT_EQ(report.singleFieldFrames, 0u);

    const std::vector<HeldFrame> runs = heldFrames(numbers);
    auto firstPassEnd = std::find_if(runs.begin(), runs.end(), [](const HeldFrame& held) {
        return held.number == kMovieFrames - 1;
    });
    ASSERT_GE(std::distance(firstPassEnd, runs.end()), kMovieFrames + 2);
    for (int frame = 0; frame < kMovieFrames; ++frame) {
        const HeldFrame& held = *(firstPassEnd + 1 + frame);
        EXPECT_EQ(held.number, frame);
        EXPECT_EQ(held.fields, size_t(2 * c.periods(frame))) << "frame " << frame;
    }
    EXPECT_TRUE(recorder.errors().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Movies, FrameDurationTest,
    ::testing::Values(DurationCase{"Constant", "", [](int) { return 1; }},
                      // Frames of one and two periods in turn (the last keeps the one period the file gives it):
                      // the second sample is a longer one.
                      DurationCase{"Variable", "N+floor(N/2)",
                                   [](int frame) { return frame % 2 && frame + 1 < kMovieFrames ? 2 : 1; }},
                      DurationCase{"SecondSampleLonger", "if(lt(N\\,2)\\,N\\,N+2)",
                                   [](int frame) { return frame == 1 ? 3 : 1; }}),
    [](const ::testing::TestParamInfo<DurationCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace EngineTest

namespace EngineTest {
namespace {

// 12 frames at 24 a second, then 12 at 30 a second, played once: the mode is 720p at 59.94 (not 29.97, whose
// periods would hold every fourth 24 fps frame twice as long as it is due), each 24 fps frame stays two or three
// pictures in turn, each 30 fps one two; the judge's rule (fields due by each sample's own time) finds nothing late.
TEST_F(NumberedPlayTest, A24Then30MovieShowsTwoAndThreePicturesAt5994ThenTwo)
{
    constexpr int kFrames = 24, kPart = 12;
    NumberedMovie::MovieShape shape;
    shape.width = 1280;
    shape.height = 720;
    shape.rateNumerator = 30;
    shape.rateDenominator = 1;
    shape.frames = kFrames;
    shape.channels = 0;
    const std::string made = moviePath("made.mov");
    std::string error;
    ASSERT_TRUE(NumberedMovie::makeMovie(shape, made, error)) << error;
    const std::string path = moviePath("24-then-30.mov");
    ASSERT_TRUE(runFfmpeg("-i '" + made + "' -c copy -video_track_timescale 120000 -bsf:v "
                          "'setts=ts=if(lt(N\\,12)\\,N*5000\\,60000+(N-12)*4000)' '" + path + "'"));
    openEngine(path);
    int32_t width = 0, height = 0;
    SDisplayModeVelnorSDK mode{};
    ASSERT_TRUE(getDisplayModeVelnorSDK(uint32_t(engine->getMatchingResolution(&width, &height)), &mode));
    EXPECT_NEAR(mode.refreshRate, 60000.0 / 1001, 1e-6) << mode.name;
    EXPECT_EQ(width, 1280);

    engine->setIsLoopingEnabled(false);
    perform([this] { engine->scrubAtFrame(0); });
    run(0.1);
    clearRecording();
    perform([this] { engine->play(); });
    ASSERT_TRUE(runUntil(3.0, [&] { return recorder.stopRequests > 0; }));
    // The first frame was on before the play and the last stays after it: the frames between are judged.
    const std::vector<int64_t> numbers = fieldNumbers();
    answerStopRequests();
    const std::vector<HeldFrame> runs = heldFrames(numbers);
    ASSERT_EQ(runs.size(), size_t(kFrames)) << ::testing::PrintToString(numbers);
    std::string cadence;
    for (int frame = 0; frame < kFrames; ++frame) {
        ASSERT_EQ(runs[size_t(frame)].number, frame) << ::testing::PrintToString(numbers);
        cadence += std::to_string(runs[size_t(frame)].fields);
    }
    // Pairs of 24 fps frames from an even one take five pictures, in two and three (whichever comes first).
    EXPECT_TRUE(cadence[1] == '2' || cadence[1] == '3') << cadence;
    for (int frame = 2; frame < kPart; frame += 2) {
        const std::string pair = cadence.substr(size_t(frame), 2);
        EXPECT_TRUE(pair == "23" || pair == "32") << "frames " << frame << "-" << frame + 1 << ": " << cadence;
    }
    EXPECT_EQ(cadence.substr(kPart, kFrames - kPart - 1), std::string(kFrames - kPart - 1, '2')) << cadence;

    // The judge's rule: five fields due of a 24 fps frame, four of a 30 fps one, a picture being two.
    NumberedMovie::FieldSequence sequence(0, true);
    std::vector<double> due(kFrames, 4.0);
    std::fill(due.begin(), due.begin() + kPart, 5.0);
    sequence.setDueFields(due, 2);
    for (int64_t number : numbers)
        sequence.addPicture(number, number);
    const NumberedMovie::SequenceReport report = sequence.report();
    EXPECT_FALSE(report.lostFrames()) << ::testing::PrintToString(report.missing);
    EXPECT_FALSE(report.lateFields()) << report.extraFields << " extra fields, " << report.singleFieldFrames
                                      << " short frames";
    EXPECT_TRUE(recorder.errors().empty());
}

} // namespace
} // namespace EngineTest
