// Numbered movies whose frames last different times, played once through the engine: the numbers the box's main
// output carried, judged as the numbered check judges a recording, and each frame held for its own duration.
#include "EngineFixture.h"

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

class FrameDurationTest : public EngineTest, public ::testing::WithParamInterface<DurationCase>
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

    // The number each field of the main output carried, in order, from a picture's first field.
    std::vector<int64_t> fieldNumbers()
    {
        std::vector<int64_t> numbers;
        for (const Field& field : fieldsShown())
            if (field.picture && !field.bytes.empty() && !(numbers.empty() && field.field == 1))
                numbers.push_back(Emulator::MovingInput::frameNumber(field.bytes.data(), field.width, field.lines,
                                                                     kUyvy, size_t(field.width) * 2));
        return numbers;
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

    std::vector<HeldFrame> runs;
    for (int64_t number : numbers) {
        if (!runs.empty() && runs.back().number == number)
            runs.back().fields++;
        else
            runs.push_back({number, 1});
    }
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
