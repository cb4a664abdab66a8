// End to end on the emulated box with the box's own QuickTime video output: the calibration's patterns leave the
// HDMI connector through the tables each step loads (a pattern pixel of RGB code c leaves as table[c]), and with
// two boxes patterns and tables meet in the first.
#include "CalibrationWizard.h"
#include "HL40Hardware.h"
#include "QGFPicture.h"

#include "TemporaryPreferencesRoot.h"

#include <Emulator/Pixels.h>
#include <Hl40Testing/ProgramTest.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

class HdmiPictureTest : public Hl40Testing::ProgramTest {
protected:
    std::string boxes() const override { return "standard"; }
    static void SetUpTestSuite()
    {
        setenv("HL40_BUNDLE_PATH_QUICKTIME", HL40_QUICKTIME_COMPONENTS, 1);
        ProgramTest::SetUpTestSuite();
    }
    void SetUp() override
    {
        ProgramTest::SetUp();
        for (size_t b = 0; b < machine().boxCount(); ++b) {
            box(b).recordOutputPictures(Emulator::VideoOutput::Main, 2);
            box(b).recordOutputPictures(Emulator::VideoOutput::Secondary, 2);
        }
        run(Machine::kNanosPerSecond / 2);  // the board's start-up
    }

    static std::string pattern(const std::string& name) { return std::string(HL40_PATTERNS) + "/" + name + ".QGF"; }

    // Lets the frame just sent reach the connector.
    void settle() { run(Machine::kNanosPerSecond / 10); }

    // The HDMI picture of box `b`, which must carry a picture; a sample of its pixels is compared with the tables
    // the box holds: out = table[c], c the engine picture's code.
    void expectPictureThroughTables(size_t b, const char* step)
    {
        SCOPED_TRACE(step);
        Emulator::Box& target = box(b);
        Emulator::HdmiPicture through = target.hdmiPicture();
        ASSERT_GT(through.width, 0) << "the HDMI connector carries a picture";
        const std::vector<uint16_t> tables[3] = {target.rgbLookupTable(Emulator::LookupColour::Red),
                                                 target.rgbLookupTable(Emulator::LookupColour::Green),
                                                 target.rgbLookupTable(Emulator::LookupColour::Blue)};
        const Emulator::HdmiPicture plain = bypassed(target);
        ASSERT_EQ(plain.pixels.size(), through.pixels.size());
        int differing = 0;
        for (size_t i = 0; i < plain.pixels.size(); i += 997) {
            const Emulator::Rgb10 c = plain.pixels[i], out = through.pixels[i];
            ASSERT_EQ(out, (Emulator::Rgb10{tables[0][c.r], tables[1][c.g], tables[2][c.b]})) << "pixel " << i;
            differing += !(out == c);
        }
        lastDiffering = differing;
    }

    // The picture the HDMI connector's engine played, as RGB codes before the tables.
    Emulator::HdmiPicture bypassed(Emulator::Box& target)
    {
        Emulator::HdmiPicture plain;
        const std::vector<Emulator::OutputFrame> frames = target.outputFrames(target.outputConnectors().hdmi.picture);
        if (frames.empty())
            return plain;
        const Emulator::Picture picture = frames.back().toPicture();
        plain.width = picture.width();
        plain.lines = picture.height();
        for (int line = 0; line < plain.lines; ++line) {
            for (int x = 0; x < plain.width; ++x)
                plain.pixels.push_back(Emulator::toRgb10(picture.at(x, line), plain.width > 720));
        }
        return plain;
    }

    TemporaryPreferencesRoot root;
    int lastDiffering = 0;
};

TEST_F(HdmiPictureTest, EachStepsPatternLeavesThroughItsTables)
{
    std::unique_ptr<HL40Hardware> hardware;
    withTimeRunning([&] { hardware = HL40Hardware::create(); });
    ASSERT_TRUE(hardware);
    ASSERT_FALSE(hardware->getDisplayModes().empty()) << "the box's video output lists usable modes";
    CalibrationWizard wizard(hardware.get(), pattern);
    ASSERT_GE(wizard.tags()[kMenuItem720p59_94], 1);
    auto step = [&](const std::function<void()>& action) {
        withTimeRunning(action);
        settle();
    };
    step([&] { wizard.begin(); });
    step([&] { wizard.startCalibration(); });
    step([&] { wizard.continueToNextStep(); });  // video output: the scaling detector on the first mode
    ASSERT_GE(wizard.outputResolutionTag(), 1);
    EXPECT_TRUE(box().outputConnectors().hdmi.enabled);
    expectPictureThroughTables(0, "video output");
    step([&] { wizard.continueToNextStep(); });
    expectPictureThroughTables(0, "white point");
    EXPECT_GT(lastDiffering, 0) << "the white-point tables change the picture";
    step([&] { wizard.continueToNextStep(); });
    step([&] { wizard.setSliderValue(CalibrationSlider::BlackLevel, 30); });
    expectPictureThroughTables(0, "black level");
    for (int i = 0; i < 2; ++i)
        step([&] { wizard.continueToNextStep(); });
    step([&] { wizard.setSliderValue(CalibrationSlider::GammaA, -50); });
    expectPictureThroughTables(0, "gamma A");
    for (int i = 0; i < 5; ++i)
        step([&] { wizard.continueToNextStep(); });
    step([&] { wizard.showChromaHueNotScaled(); });
    step([&] { wizard.continueToNextStep(); });
    expectPictureThroughTables(0, "conclusion");
    step([&] { wizard.end(); });
    withTimeRunning([&] { hardware.reset(); });
}

// Each 1080 and 720 mode the box offers shows its own scaling detector: the lines that leave the box are those of
// the pattern as the utility sends it ('2vuy'), whole frames or the fields of interlaced modes.
TEST_F(HdmiPictureTest, EveryUsableModeShowsItsScalingDetector)
{
    std::unique_ptr<HL40Hardware> hardware;
    withTimeRunning([&] { hardware = HL40Hardware::create(); });
    ASSERT_TRUE(hardware);
    CalibrationWizard wizard(hardware.get(), pattern);
    ASSERT_EQ(hardware->getDisplayModes().size(), 5u);
    for (const DisplayMode& mode : hardware->getDisplayModes()) {
        SCOPED_TRACE(mode.name);
        withTimeRunning([&] { wizard.setOutputResolutionTag(mode.modeIndex); });
        settle();
        // The frame sent at once after Begin on another standard does not reach the box (reported to the video
        // output's side); the next one, as the blink timer would send, does.
        withTimeRunning([&] { hardware->refreshOutput(); });
        settle();

        std::ifstream file(pattern(mode.height == 1080 ? "SCALING DETECTOR1080" : "SCALING DETECTOR"),
                           std::ios::binary);
        const std::vector<uint8_t> qgf((std::istreambuf_iterator<char>(file)), {});
        std::vector<uint8_t> sent(QGFPicture::kBufferBytes);
        QGFPicture::convertTo2vuy(qgf.data(), qgf.size(), sent.data(), mode.width, mode.height);

        const Emulator::OutputFrame frame = box().outputFrames(box().outputConnectors().hdmi.picture).back();
        ASSERT_TRUE(frame.picture);
        ASSERT_EQ(frame.width, mode.width);
        const size_t lineBytes = size_t(mode.width) * 2;
        ASSERT_GE(frame.bytes.size(), lineBytes * frame.lines);
        const int step = frame.field < 0 ? 1 : 2, first = frame.field < 0 ? 0 : frame.field;
        for (int line = 0; line < frame.lines; ++line) {
            ASSERT_EQ(memcmp(&frame.bytes[line * lineBytes], &sent[size_t(first + line * step) * lineBytes], lineBytes), 0)
                << "line " << line;
        }
    }
    withTimeRunning([&] { hardware.reset(); });
}

class TwoBoxHdmiPictureTest : public HdmiPictureTest {
protected:
    std::string boxes() const override { return "standard,standard"; }
};

TEST_F(TwoBoxHdmiPictureTest, PatternsAndTablesReachTheFirstBox)
{
    std::unique_ptr<HL40Hardware> hardware;
    withTimeRunning([&] { hardware = HL40Hardware::create(); });
    ASSERT_TRUE(hardware);
    CalibrationWizard wizard(hardware.get(), pattern);
    withTimeRunning([&] {
        wizard.begin();
        wizard.startCalibration();
        wizard.continueToNextStep();
        wizard.continueToNextStep();  // white point
    });
    settle();
    expectPictureThroughTables(0, "white point on the first box");
    EXPECT_GT(lastDiffering, 0);
    EXPECT_EQ(box(1).rgbLookupTable(Emulator::LookupColour::Blue)[1023], 1023) << "the second box's tables stay";
    const Emulator::HdmiPicture second = box(1).hdmiPicture();
    for (size_t i = 0; i < second.pixels.size(); i += 4099)
        ASSERT_EQ(second.pixels[i], (Emulator::Rgb10{0, 0, 0})) << "the second box shows no pattern";
    withTimeRunning([&] {
        wizard.end();
        hardware.reset();
    });
}

}  // namespace
