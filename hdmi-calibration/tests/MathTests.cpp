// The colour math and the table-shaping steps, against the worked examples.
#include "CalibrationMath.h"
#include "CalibrationState.h"

#include <gtest/gtest.h>

namespace {

TEST(CalibrationMathTest, ValueIn10bitUnsignedClampsAndTruncates)
{
    const struct {
        double x;
        // 1024 tells clamping apart from masking: keeping only its low ten bits would give 0, not
        // 1023. 512.99 becomes 512 because the fraction is dropped, not rounded.
        uint16_t expected;
    } cases[] = {{1023.9, 1023}, {-0.1, 0}, {512.99, 512}, {70000, 1023}, {1024, 1023}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ValueIn10bitUnsigned(c.x), c.expected) << c.x;
}

TEST(CalibrationMathTest, LinearInterpolationInsideAndOutsideTheKnots)
{
    const double xs[] = {0, 20}, ys[] = {0, 40};
    EXPECT_DOUBLE_EQ(LinearInterpolation(10, xs, ys, 2), 20);
    // Outside the knots the end value is held. Extending the slope of 2 would give -10 here and 60
    // at x = 30.
    EXPECT_DOUBLE_EQ(LinearInterpolation(-5, xs, ys, 2), 0);
    EXPECT_DOUBLE_EQ(LinearInterpolation(30, xs, ys, 2), 40);
    // With a count of zero there is no end value to hold, so the result is 0 even though the
    // arrays passed in have entries.
    EXPECT_DOUBLE_EQ(LinearInterpolation(3, xs, ys, 0), 0);
}

TEST(CalibrationMathTest, SplineThroughCollinearKnotsIsTheirLine)
{
    // A line has no curvature, so the spline must reproduce it at every knot count, down to two
    // knots with a single interval.
    for (int n = 2; n <= 7; ++n) {
        SCOPED_TRACE(n);
        std::vector<double> xs, ys;
        for (int k = 0; k < n; ++k) {
            xs.push_back(20 + k * k * 30.0);  // unevenly spaced
            ys.push_back(3 + 0.75 * xs.back());
        }
        // The knot gaps are multiples of 30 and the step is 7.5, which a double holds exactly, so
        // the samples land on every knot, including the last, as well as between them.
        for (double x = xs.front(); x <= xs.back(); x += 7.5)
            EXPECT_NEAR(SimpleSplineInterpolation(x, xs.data(), ys.data(), n), 3 + 0.75 * x, 1e-9) << x;
        // Exact equality, since the end knot's value is returned as it stands. Following the line
        // to x = 19 would give 17.25 instead of 18.
        EXPECT_EQ(SimpleSplineInterpolation(xs.front() - 1, xs.data(), ys.data(), n), ys.front());
        EXPECT_EQ(SimpleSplineInterpolation(xs.back() + 1, xs.data(), ys.data(), n), ys.back());
    }
}

TEST(CalibrationMathTest, SplinePassesThroughItsKnotsAndBends)
{
    const double xs[] = {20, 293, 401, 548, 749, 899, 1003};
    const double ys[] = {20, 250, 420, 548, 760, 899, 1003};
    for (int k = 0; k < 7; ++k)
        EXPECT_NEAR(SimpleSplineInterpolation(xs[k], xs, ys, 7), ys[k], 1e-9) << k;
    // 347 is halfway between the knots 293 and 401, where a straight line gives (250 + 420) / 2 =
    // 335.
    const double mid = SimpleSplineInterpolation(347, xs, ys, 7);
    EXPECT_NE(mid, LinearInterpolation(347, xs, ys, 7)) << "a spline, not the straight line";
}

TEST(CalibrationMathTest, ZeroSaturationIsEightyPercentGreyAndWhitePointFullScale)
{
    for (double gain : RGBGainFromSaturation(0))
        EXPECT_DOUBLE_EQ(gain, 0.8);
    CalibrationState state(nullptr);
    state.beginWhitePointSearch();
    // 1023 x 0.8 = 818.4, truncated to 818.
    for (LookupColour colour : {LookupColour::Red, LookupColour::Green, LookupColour::Blue})
        EXPECT_EQ(state.table(colour).entries[1023], 818);
    // Accepting scales the white point so that its largest channel reaches 1023. Three equal
    // channels therefore all end at full scale.
    state.acceptWhitePoint();
    EXPECT_EQ(state.whitePointValue(), (RGBValue{1023, 1023, 1023}));
}

TEST(CalibrationMathTest, IdentityMatrixGivesTheTransmittersStandardRows)
{
    const auto record = GenerateYCbCrToRGBCoefficientsForAD9889B(kIdentityMatrix);
    // Rows are red, green and blue; columns are the Cr, Y and Cb gains, then the offset. Gains are
    // scaled by 1024, so 1.596 becomes 1634. Negative values are 13-bit two's complement: -0.813 x
    // 1024 is about -833, stored as 8192 - 833 = 7359.
    const uint16_t expected[3][4] = {{1634, 1192, 0, 7300}, {7359, 1192, 7791, 542}, {0, 1192, 2065, 7085}};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(record.standardDefinition[row][column], expected[row][column]) << row << "," << column;
    }
    EXPECT_EQ(record.highDefinition[0][0], 1836) << "BT.709's Cr gain, 1.793 x 1024";
}

TEST(CalibrationMathTest, MagentaGainThereAndBackRestoresTheMatrix)
{
    CalibrationState state(nullptr);
    const ColourMatrix before = state.adjustmentMatrix();
    state.setColourMatrixValue(kColourMatrixMagentaGain, 10);
    EXPECT_NEAR(state.adjustmentMatrix()[2][0], 0.1, 1e-12);
    EXPECT_NEAR(state.adjustmentMatrix()[0][2], 0.1, 1e-12);
    // The setting is absolute, not an increment: 0 after 10 must remove the 0.1 terms, and the
    // comparison with the starting matrix is exact.
    state.setColourMatrixValue(kColourMatrixMagentaGain, 0);
    EXPECT_EQ(state.adjustmentMatrix(), before);
    state.setColourMatrixValue(kColourMatrixCyanHue, 20);
    // Hue writes its pair of terms with opposite signs, where gain writes the same sign to both.
    EXPECT_NEAR(state.adjustmentMatrix()[2][1], -0.2, 1e-12);
    EXPECT_NEAR(state.adjustmentMatrix()[1][2], 0.2, 1e-12);
}

TEST(CalibrationMathTest, HueAndChromaInTheProcampsUnits)
{
    CalibrationState state(nullptr);
    const struct {
        int hueTenths, chromaTenths;
        uint32_t hue, chroma;
    } cases[] = {{-100, 500, 35000, 5000}, {0, 0, 0, 0}, {125, 1000, 1250, 10000}, {-1800, 1, 18000, 10}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(state.setIntegerHueValue(c.hueTenths), c.hueTenths / 10.0);
        state.setIntegerChromaValue(c.chromaTenths);
        EXPECT_EQ(state.hardwareHueValue(), c.hue) << c.hueTenths;
        EXPECT_EQ(state.hardwareChromaValue(), c.chroma) << c.chromaTenths;
    }
}

// The white-point search halves its step on a neutral accept and stops offering a side past -25 or 10.
TEST(CalibrationMathTest, WhitePointSearchLimits)
{
    CalibrationState state(nullptr);
    state.beginWhitePointSearch();
    WhitePointChoices choices;
    for (int i = 0; i < 9; ++i) {
        // Choosing only proposes a side; accepting makes it the new middle, so each pass moves the
        // middle by -2.5.
        state.chooseWhitePoint(kWhitePointMoreYellow);
        choices = state.acceptWhitePoint();
        EXPECT_EQ(choices.moreYellow, state.currentMiddleSaturation() - 2.5 >= -25) << i;
    }
    EXPECT_DOUBLE_EQ(state.currentMiddleSaturation(), -22.5);
    EXPECT_TRUE(choices.moreYellow) << "-25 itself is still offered";
    // The tenth step puts the middle at -25. Another would reach -27.5, so yellow is withdrawn.
    state.chooseWhitePoint(kWhitePointMoreYellow);
    EXPECT_FALSE(state.acceptWhitePoint().moreYellow);

    // Starting again returns the middle to 0 and the step to 2.5, so three blue accepts reach 7.5.
    state.beginWhitePointSearch();
    for (int i = 0; i < 3; ++i) {
        state.chooseWhitePoint(kWhitePointMoreBlue);
        choices = state.acceptWhitePoint();
    }
    EXPECT_TRUE(choices.moreBlue) << "7.5 + 2.5 = 10 is still offered";
    state.chooseWhitePoint(kWhitePointMoreBlue);
    EXPECT_FALSE(state.acceptWhitePoint().moreBlue);

    // The middle is now 10. A neutral accept leaves it there and halves the step from 2.5 to 1.25,
    // so the white point checked below is still the blue-shifted one.
    state.chooseWhitePoint(kWhitePointNeutral);
    state.acceptWhitePoint();
    EXPECT_DOUBLE_EQ(state.currentSaturationOffset(), 1.25);
    EXPECT_EQ(state.selectedWhitePointOption(), kWhitePointNeutral);
    // A blue-shifted white: blue's last entry is the largest and becomes 1023.
    EXPECT_EQ(state.whitePointValue().blue, 1023);
    EXPECT_LT(state.whitePointValue().red, 1023);
}

TEST(CalibrationMathTest, LevelOffsetsMoveTheirCodesAndDrawStraightLines)
{
    CalibrationState state(nullptr);
    state.makeBlackAndWhiteBase();
    EXPECT_EQ(state.blackLevelValue(), (RGBValue{20, 20, 20}));
    EXPECT_EQ(state.whiteLevelValue(), (RGBValue{1003, 1003, 1003}));
    state.setBlackLevelOffset(10);
    EXPECT_EQ(state.table(LookupColour::Green).entries[20], 30);
    // Codes below black lie on a line from (0, 0) to (20, 30), so code 10 gives 15.
    EXPECT_EQ(state.table(LookupColour::Green).entries[10], 15);
    state.setBlackLevelOffset(-40);  // below 0: clamped
    EXPECT_EQ(state.blackLevelValue().red, 0);
    // 1003 + 30 = 1033 is clamped to 1023, which leaves the stretch from code 1003 to 1023 flat;
    // code 1010 falls inside it.
    state.setWhiteLevelOffset(30);
    EXPECT_EQ(state.whiteLevelValue().blue, 1023);
    EXPECT_EQ(state.table(LookupColour::Blue).entries[1010], 1023);
}

}  // namespace
