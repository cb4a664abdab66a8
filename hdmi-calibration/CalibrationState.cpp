// The table-shaping steps of the calibration: white point, levels, gamma, proc amp and colour matrix.
#include "CalibrationState.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kLastCode = 1023;
constexpr double kFirstSaturationStep = 2.5;
// These two bound the saturation that the white-point search may offer. Between them, the gains of
// RGBGainFromSaturation stay below 1.
constexpr double kMostYellow = -25;
constexpr double kMostBlue = 10;

// Returns a reference so that callers can write the channel by index; an index other than 0 or 1
// means blue.
uint16_t& component(RGBValue& value, int colour)
{
    return colour == 0 ? value.red : colour == 1 ? value.green : value.blue;
}

uint16_t componentOf(RGBValue value, int colour)
{
    return component(value, colour);
}

// An offset's change as the slider's signed 16-bit value gives it.
int delta(int now, int before)
{
    // Narrowing to 16 bits makes a negative value that arrives unsigned work: 65535 after 0 is a
    // change of -1.
    return int16_t(now - before);
}

// Shifts the three channels equally but clamps each by itself, so (1020, 500, 2) moved by 5 is
// (1023, 505, 7).
RGBValue moved(RGBValue value, int by)
{
    for (int colour = 0; colour < 3; ++colour)
        component(value, colour) = ValueIn10bitUnsigned(double(componentOf(value, colour)) + by);
    return value;
}

}  // namespace

// The hardware pointer may be null; the sending methods then do nothing while the tables and
// values are still computed. Construction itself sends nothing.
CalibrationState::CalibrationState(HardwareAbstraction* hardware) : m_hardware(hardware)
{
    setVariablesToDefaults();
}

// Changes just the stored tables and proc amp values. The caller has to send them for the display
// to follow.
void CalibrationState::setVariablesToDefaults()
{
    for (auto& table : m_tables) {
        for (int i = 0; i <= kLastCode; ++i)
            table.entries[i] = uint16_t(i);
    }
    m_hue = kNeutralHue;
    m_chroma = m_contrast = m_brightness = kNeutralProcamp;
}

void CalibrationState::setTables(const LookupTables& tables)
{
    for (int colour = 0; colour < 3; ++colour) {
        for (int i = 0; i <= kLastCode; ++i)
            m_tables[colour].entries[i] = ValueIn10bitUnsigned(tables[colour].entries[i]);
    }
    sendTables();
}

void CalibrationState::sendTables()
{
    if (m_hardware)
        m_hardware->sendRedLUT(m_tables[0], m_tables[1], m_tables[2]);
}

// Replaces the tables with the identity ramp and sends it, leaving the stored levels and gamma
// points alone.
void CalibrationState::sendFlatLUT()
{
    for (auto& table : m_tables) {
        for (int i = 0; i <= kLastCode; ++i)
            table.entries[i] = uint16_t(i);
    }
    sendTables();
}

// Builds the tables from the code numbers, not from their previous contents, so trying several
// saturations never accumulates. There is no clamp: the results fit because the gains stay below 1
// in the search range. A saturation of 0 puts 818 at code 1023.
void CalibrationState::offsetOutputSaturation(double saturation)
{
    const std::array<double, 3> gains = RGBGainFromSaturation(saturation);
    for (int colour = 0; colour < 3; ++colour) {
        for (int i = 0; i <= kLastCode; ++i)
            m_tables[colour].entries[i] = uint16_t(RoundToNearest(gains[colour] * i));
    }
    sendTables();
}

void CalibrationState::beginWhitePointSearch()
{
    m_currentMiddleSaturation = 0;
    m_currentSaturationOffset = kFirstSaturationStep;
    m_selectedWhitePointOption = kWhitePointNeutral;
    offsetOutputSaturation(m_currentMiddleSaturation);
}

// Shows a candidate without moving the middle, so the options can be compared freely. With middle
// 0 and step 2.5, yellow shows -2.5 and blue 2.5; acceptWhitePoint is what commits one.
void CalibrationState::chooseWhitePoint(WhitePointOption option)
{
    m_selectedWhitePointOption = option;
    double shown = m_currentMiddleSaturation;
    if (option == kWhitePointMoreYellow)
        shown -= m_currentSaturationOffset;
    else if (option == kWhitePointMoreBlue)
        shown += m_currentSaturationOffset;
    offsetOutputSaturation(shown);
}

// Accepting a side moves the middle there with the same step, while accepting neutral halves the
// step. From middle 0 and step 2.5, blue gives 2.5, neutral then cuts the step to 1.25, and yellow
// brings the middle to 1.25.
WhitePointChoices CalibrationState::acceptWhitePoint()
{
    if (m_selectedWhitePointOption == kWhitePointMoreYellow)
        m_currentMiddleSaturation -= m_currentSaturationOffset;
    else if (m_selectedWhitePointOption == kWhitePointMoreBlue)
        m_currentMiddleSaturation += m_currentSaturationOffset;
    else
        m_currentSaturationOffset /= 2;
    m_selectedWhitePointOption = kWhitePointNeutral;
    // The last entries still hold the candidate that was on show, so no other step may rewrite the
    // tables between choosing and accepting. They are scaled up to full range for the later steps.
    const RGBValue last = entriesAt(kLastCode);
    m_whitePointValue = OptimalWhitePoint(last.red, last.green, last.blue);
    // Each flag tells whether the next candidate on that side stays in range, yellow first. At
    // middle 7.5 with step 2.5, blue reaches exactly 10 and is still allowed.
    return {m_currentMiddleSaturation - m_currentSaturationOffset >= kMostYellow,
            m_currentMiddleSaturation + m_currentSaturationOffset <= kMostBlue};
}

RGBValue CalibrationState::entriesAt(int code) const
{
    return {m_tables[0].entries[code], m_tables[1].entries[code], m_tables[2].entries[code]};
}

void CalibrationState::setEntry(int colour, int code, double value)
{
    m_tables[colour].entries[code] = ValueIn10bitUnsigned(value);
}

// Writes both end codes and what lies between, truncating fractions. It does not send, so callers
// can join several segments before one transfer.
void CalibrationState::interpolate(int from, RGBValue a, int to, RGBValue b)
{
    for (int colour = 0; colour < 3; ++colour) {
        const double xs[2] = {double(from), double(to)};
        const double ys[2] = {double(componentOf(a, colour)), double(componentOf(b, colour))};
        for (int i = from; i <= to; ++i)
            setEntry(colour, i, LinearInterpolation(i, xs, ys, 2));
    }
}

// Needs the white point from acceptWhitePoint. The two level values are read back from the new
// line, so the level sliders start on it and cause no jump.
void CalibrationState::makeBlackAndWhiteBase()
{
    interpolate(0, m_blackValue, kLastCode, m_whitePointValue);
    sendTables();
    m_blackLevelValue = entriesAt(kBlackLevelCode);
    m_whiteLevelValue = entriesAt(kWhiteLevelCode);
    m_blackLevelOffset = 0;
}

// The segments share the black level code, and both give it the same value. Codes above the white
// level are not touched.
void CalibrationState::shapeLevels()
{
    interpolate(0, m_blackValue, kBlackLevelCode, m_blackLevelValue);
    interpolate(kBlackLevelCode, m_blackLevelValue, kWhiteLevelCode, m_whiteLevelValue);
}

// The offset is the slider's absolute position, and only its difference from the last one is
// applied: 5 and then 8 move the level by 5 and by 3. The old offset must therefore be read before
// it is replaced.
void CalibrationState::setBlackLevelOffset(int offset)
{
    m_blackLevelValue = moved(m_blackLevelValue, delta(offset, m_blackLevelOffset));
    m_blackLevelOffset = offset;
    shapeLevels();
    sendTables();
}

// Moving this level bends the lines on both sides of it, up to the white point and down to the
// black level. Codes below the black level keep their entries.
void CalibrationState::setWhiteLevelOffset(int offset)
{
    m_whiteLevelValue = moved(m_whiteLevelValue, delta(offset, m_whiteLevelOffset));
    m_whiteLevelOffset = offset;
    interpolate(kWhiteLevelCode, m_whiteLevelValue, kLastCode, m_whitePointValue);
    interpolate(kBlackLevelCode, m_blackLevelValue, kWhiteLevelCode, m_whiteLevelValue);
    sendTables();
}

// Captures the curve as it stands at this point's code and zeroes its offset. Call it before the
// point's slider is used, so that the first change starts from the current curve.
void CalibrationState::takeGammaPoint(GammaPoint point)
{
    m_gammaPoints[point].value = entriesAt(kGammaPointCodes[point]);
    m_gammaPoints[point].offset = 0;
}

// Rebuilds the curve with this point as the last knot; later points play no part in it.
void CalibrationState::setGammaPointOffset(GammaPoint point, int offset)
{
    GammaPointState& state = m_gammaPoints[point];
    state.value = moved(state.value, delta(offset, state.offset));
    state.offset = offset;
    adjustGamma(point);
}

// The knots are the levels and the points up to `last`, in the order of their codes.
void CalibrationState::adjustGamma(GammaPoint last)
{
    std::vector<std::pair<int, RGBValue>> knots{{kBlackLevelCode, m_blackLevelValue},
                                                {kWhiteLevelCode, m_whiteLevelValue}};
    for (int point = kGammaPointA; point <= last; ++point)
        knots.emplace_back(kGammaPointCodes[point], m_gammaPoints[point].value);
    // The spline needs increasing codes, while the points were appended after both levels.
    // Comparing just the codes is necessary because RGBValue has no ordering.
    std::sort(knots.begin(), knots.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> xs, ys(knots.size());
    for (const auto& knot : knots)
        xs.push_back(knot.first);
    for (int colour = 0; colour < 3; ++colour) {
        for (size_t k = 0; k < knots.size(); ++k)
            ys[k] = componentOf(knots[k].second, colour);
        // The level codes are left out, so they keep their exact values. The curve comes from the
        // knots alone, and setEntry clamps any overshoot of the spline.
        for (int i = kBlackLevelCode + 1; i < kWhiteLevelCode; ++i)
            setEntry(colour, i, SimpleSplineInterpolation(i, xs.data(), ys.data(), int(xs.size())));
    }
    sendTables();
}

double CalibrationState::setIntegerHueValue(int tenths)
{
    const double degrees = tenths / 10.0;
    m_hue = uint32_t((degrees < 0 ? 360 + degrees : degrees) * 100);
    sendProcamp();
    return degrees;
}

// Stored in hundredths like the hue, so 125 gives 12.5 and 1250. There is no wrapping here, so
// tenths must not be negative.
double CalibrationState::setIntegerChromaValue(int tenths)
{
    const double chroma = tenths / 10.0;
    m_chroma = uint32_t(chroma * 100);
    sendProcamp();
    return chroma;
}

// Stores the raw hundredths without sending; they go out with the next sendProcamp.
void CalibrationState::setHardwareHueAndChroma(uint32_t hue, uint32_t chroma)
{
    m_hue = hue;
    m_chroma = chroma;
}

void CalibrationState::sendProcamp()
{
    if (m_hardware)
        m_hardware->setHue(m_hue, m_chroma, m_contrast, m_brightness);
}

// Gain and hue of a colour share the same two off-diagonal entries, so each adds its change since
// its previous value instead of overwriting the other's part. Yellow gain going from 0 to 10 adds
// 0.10 to both; yellow hue from 0 to 5 then takes 0.05 from m[1][0] and adds it to m[0][1].
void CalibrationState::setColourMatrixValue(ColourMatrixProperty property, int percent)
{
    const int old = m_matrixValues[property];
    if (percent == old)
        return;
    m_matrixValues[property] = percent;
    const double change = (percent - old) / 100.0;
    ColourMatrix& m = m_adjustmentMatrix;
    // Each pair: the two off-diagonal entries that mix those colours, moved together (gain) or apart (hue).
    auto pair = [&](int a, int b, double sign) {
        m[a][b] += sign * change;
        m[b][a] += change;
    };
    switch (property) {
    // The diagonal entries belong to one property each, so they can be set outright.
    case kColourMatrixRedGain: m[0][0] = percent / 100.0; break;
    case kColourMatrixGreenGain: m[1][1] = percent / 100.0; break;
    case kColourMatrixBlueGain: m[2][2] = percent / 100.0; break;
    case kColourMatrixYellowGain: pair(1, 0, 1); break;
    case kColourMatrixYellowHue: pair(1, 0, -1); break;
    case kColourMatrixMagentaGain: pair(2, 0, 1); break;
    case kColourMatrixMagentaHue: pair(2, 0, -1); break;
    case kColourMatrixCyanGain: pair(2, 1, 1); break;
    case kColourMatrixCyanHue: pair(2, 1, -1); break;
    case kColourMatrixPropertyCount: break;
    }
    // The standard and high definition tables are both recomputed from the whole matrix and sent
    // together on every change.
    if (m_hardware)
        m_hardware->sendSDCoefficients(GenerateYCbCrToRGBCoefficientsForAD9889B(m));
}
