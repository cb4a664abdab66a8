// The level meter's LEDs, peak hold and decay; the slider cell's images and their dimming.
#include "ViewRendering.h"

#include "SliderCellClass.h"
#include "VuMeterClass.h"

#include <gtest/gtest.h>

namespace {

// The bundle's LEDs are 12 x 5 with a 2-point gap: a step of 7. A meter 86 high has 69 points of column: 9 LEDs,
// yellow from 6 and red from 7.
constexpr double kMeterHeight = 86;
constexpr uint32_t kGreenOn = 0x20e040, kGreenOff = 0x103018, kRedOff = 0x401010, kWhite = 0xffffff;

NSRef<VuMeterClass> makeMeter(double height = kMeterHeight)
{
    startHeadlessApplication();
    return NSRef<VuMeterClass>::adopt(new VuMeterClass(NSMakeRect(0, 0, 260, height)));
}

// The middle of LED `index` of column 0.
uint32_t ledColour(NSBitmapImageRep* rep, int index)
{
    return colourAt(rep, 5 + 6, 8 + index * 7 + 2);
}

TEST(VuMeter, LevelsMapLinearlyInDecibelsOntoTheColumn)
{
    NSRef<VuMeterClass> meter = makeMeter();
    EXPECT_EQ(meter->ledCount(69), 9);
    EXPECT_EQ(VuMeterClass::yellowLevel(9), 6);
    EXPECT_EQ(VuMeterClass::redLevel(9), 7);
    const struct {
        float db;
        int32_t index;
    } cases[] = {{-41.0f, 0}, {-40.0f, 0}, {-40.5f, 0}, {-20.0f, 4}, {-0.01f, 9}, {0.0f, 9}, {6.0f, 9}};
    for (const auto& c : cases)
        EXPECT_EQ(meter->_computeIndexFromDB(c.db, 69, 9), c.index) << c.db;
}

TEST(VuMeter, DrawsLitLedsUpToTheLevelAndTheHeldPeakInWhite)
{
    NSRef<VuMeterClass> meter = makeMeter();
    AudioVuMeterValueMono values[16];
    for (auto& v : values)
        v = {-20.0f, -10.0f, false};  // level 4, peak 7
    meter->setData(values);
    NSBitmapImageRep* rep = renderView(meter);
    EXPECT_EQ(ledColour(rep, 0), kGreenOn);
    EXPECT_EQ(ledColour(rep, 3), kGreenOn);
    EXPECT_EQ(ledColour(rep, 4), kGreenOff);
    EXPECT_EQ(ledColour(rep, 7), kWhite);
    EXPECT_EQ(ledColour(rep, 8), kRedOff);

    // A peak at 0 dB or louder names index 9, which no LED has: no white LED.
    for (auto& v : values)
        v = {-41.0f, 0.0f, true};
    meter = makeMeter();
    meter->setData(values);
    rep = renderView(meter);
    for (int i = 0; i < 9; ++i)
        EXPECT_NE(ledColour(rep, i), kWhite) << i;
}

TEST(VuMeter, ShortMeterDrawsOnlyItsBackground)
{
    NSRef<VuMeterClass> meter = makeMeter(23);  // 6 points of column: no whole LED step
    AudioVuMeterValueMono values[16];
    for (auto& v : values)
        v = {0.0f, 0.0f, false};
    meter->setData(values);
    NSBitmapImageRep* rep = renderView(meter);
    EXPECT_EQ(colourAt(rep, 11, 10), 0x181818u);
}

TEST(VuMeter, AfterSilenceTheHeldPeakFallsOneLedEveryTwoRedrawsAndTheTimerEnds)
{
    NSRef<VuMeterClass> meter = makeMeter(200);  // 183 points: 26 LEDs
    AudioVuMeterValueMono values[16];
    for (auto& v : values)
        v = {-41.0f, float(40 * (10.5 * 7 / 183 - 1)), false};  // a peak at LED 10
    meter->setData(values);
    renderView(meter);
    ASSERT_EQ(meter->lastPeak(0), 10.0f);
    meter->setSilence();
    ASSERT_NE(meter->repeatingTimer(), nullptr);
    for (int redraw = 1; redraw <= 20; ++redraw) {
        renderView(meter);
        EXPECT_EQ(meter->lastPeak(0), float(10 - redraw / 2)) << redraw;
    }
    meter->timerFireMethod(meter->repeatingTimer());
    EXPECT_EQ(meter->repeatingTimer(), nullptr);
}

TEST(VuMeter, NewDataEndsTheDecayTimer)
{
    NSRef<VuMeterClass> meter = makeMeter();
    meter->setSilence();
    AudioVuMeterValueMono values[16] = {};
    meter->setData(values, 2);  // the capture application's two channels
    EXPECT_EQ(meter->repeatingTimer(), nullptr);
    EXPECT_EQ(meter->value(0).VuResult, 0.0f);
    EXPECT_EQ(meter->value(2).VuResult, -41.0f);
}

TEST(SliderCell, DrawsKnobAndBarFromImagesAtFullOrDimmedOpacity)
{
    startHeadlessApplication();
    NSRef<NSSlider> slider = NSRef<NSSlider>::adopt(new NSSlider(NSMakeRect(0, 0, 112, 16)));
    slider->setCell(NSRef<SliderCellClass>::adopt(new SliderCellClass));
    slider->setDoubleValue(0);
    NSBitmapImageRep* rep = renderView(slider);
    // Knob 18 x 16 drawn 12 wide at the left; the bar from x 6 to 106.
    EXPECT_EQ(colourAt(rep, 3, 8), 0xd0d0d0u);
    EXPECT_EQ(colourAt(rep, 50, 8), 0x505050u);
    EXPECT_EQ(opacityAt(rep, 3, 8), 255u);
    slider->setEnabled(false);
    rep = renderView(slider);
    EXPECT_NEAR(opacityAt(rep, 3, 8), 153, 2);
    EXPECT_NEAR(opacityAt(rep, 50, 8), 153, 2);
}

}  // namespace
