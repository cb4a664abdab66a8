// The tables, proc amp and colour matrix the wizard shapes, and the steps that shape them; every change of the
// tables ends by sending all three to the box.
#pragma once

#include "CalibrationMath.h"
#include "HardwareAbstraction.h"

#include <array>

enum class LookupColour { Red = 0, Green = 1, Blue = 2 };
enum WhitePointOption { kWhitePointNeutral = 0, kWhitePointMoreYellow = 1, kWhitePointMoreBlue = 2 };
enum GammaPoint { kGammaPointA = 0, kGammaPointB, kGammaPointC, kGammaPointD, kGammaPointE, kGammaPointCount };
enum ColourMatrixProperty {
    kColourMatrixRedGain,
    kColourMatrixGreenGain,
    kColourMatrixBlueGain,
    kColourMatrixYellowGain,
    kColourMatrixYellowHue,
    kColourMatrixMagentaGain,
    kColourMatrixMagentaHue,
    kColourMatrixCyanGain,
    kColourMatrixCyanHue,
    kColourMatrixPropertyCount
};

constexpr int kBlackLevelCode = 20;
constexpr int kWhiteLevelCode = 1003;
constexpr int kGammaPointCodes[kGammaPointCount] = {749, 899, 548, 401, 293};
constexpr uint32_t kNeutralHue = 0;
constexpr uint32_t kNeutralProcamp = 5000;

using LookupTables = std::array<RGBLookupUserClientTable, 3>;

// Which white-point buttons stay usable after an accept.
struct WhitePointChoices {
    bool moreYellow = true;
    bool moreBlue = true;
};

class CalibrationState {
public:
    // Sends nothing until a step asks; `hardware` may be null (nothing is sent then).
    explicit CalibrationState(HardwareAbstraction* hardware);

    const LookupTables& tables() const { return m_tables; }
    const RGBLookupUserClientTable& table(LookupColour colour) const { return m_tables[size_t(colour)]; }
    // Replaces the tables (every entry through ValueIn10bitUnsigned) and sends them.
    void setTables(const LookupTables& tables);
    void sendTables();
    void sendFlatLUT();
    // Flat tables and the neutral proc amp, kept but not sent.
    void setVariablesToDefaults();

    // White point: the tables of a saturation; the search's buttons and accept.
    void offsetOutputSaturation(double saturation);
    void beginWhitePointSearch();
    void chooseWhitePoint(WhitePointOption option);
    WhitePointChoices acceptWhitePoint();
    WhitePointOption selectedWhitePointOption() const { return m_selectedWhitePointOption; }
    double currentMiddleSaturation() const { return m_currentMiddleSaturation; }
    double currentSaturationOffset() const { return m_currentSaturationOffset; }
    RGBValue whitePointValue() const { return m_whitePointValue; }

    // Levels: the base from black to the white point, then the offsets at codes 20 and 1003.
    void makeBlackAndWhiteBase();
    void setBlackLevelOffset(int offset);
    void setWhiteLevelOffset(int offset);
    // The white level's slider back at 0 without moving the level.
    void forgetWhiteLevelOffset() { m_whiteLevelOffset = 0; }
    int blackLevelOffset() const { return m_blackLevelOffset; }
    int whiteLevelOffset() const { return m_whiteLevelOffset; }
    RGBValue blackLevelValue() const { return m_blackLevelValue; }
    RGBValue whiteLevelValue() const { return m_whiteLevelValue; }

    // Gamma: entering a point forward takes its value from the tables; an offset reshapes codes 21 to 1002.
    void takeGammaPoint(GammaPoint point);
    void setGammaPointOffset(GammaPoint point, int offset);
    int gammaPointOffset(GammaPoint point) const { return m_gammaPoints[point].offset; }
    RGBValue gammaPointValue(GammaPoint point) const { return m_gammaPoints[point].value; }

    // Proc amp from the sliders, in tenths of a degree or of a chroma unit; each sends the proc amp and gives
    // the value to show.
    double setIntegerHueValue(int tenths);
    double setIntegerChromaValue(int tenths);
    void setHardwareHueAndChroma(uint32_t hue, uint32_t chroma);
    void sendProcamp();
    uint32_t hardwareHueValue() const { return m_hue; }
    uint32_t hardwareChromaValue() const { return m_chroma; }

    // Colour matrix, in percent; an unchanged value does nothing.
    void setColourMatrixValue(ColourMatrixProperty property, int percent);
    int colourMatrixValue(ColourMatrixProperty property) const { return m_matrixValues[property]; }
    const ColourMatrix& adjustmentMatrix() const { return m_adjustmentMatrix; }

private:
    struct GammaPointState {
        RGBValue value;
        int offset = 0;
    };

    RGBValue entriesAt(int code) const;
    void setEntry(int colour, int code, double value);
    // Linear from (from, a) to (to, b) over those codes, each colour.
    void interpolate(int from, RGBValue a, int to, RGBValue b);
    void shapeLevels();
    void adjustGamma(GammaPoint last);

    HardwareAbstraction* m_hardware;
    LookupTables m_tables{};
    RGBValue m_blackValue{0, 0, 0};
    RGBValue m_whitePointValue{1023, 1023, 1023};
    RGBValue m_blackLevelValue;
    RGBValue m_whiteLevelValue;
    int m_blackLevelOffset = 0;
    int m_whiteLevelOffset = 0;
    std::array<GammaPointState, kGammaPointCount> m_gammaPoints{};
    double m_currentMiddleSaturation = 0;
    double m_currentSaturationOffset = 2.5;
    WhitePointOption m_selectedWhitePointOption = kWhitePointNeutral;
    ColourMatrix m_adjustmentMatrix = kIdentityMatrix;
    std::array<int, kColourMatrixPropertyCount> m_matrixValues{100, 100, 100, 0, 0, 0, 0, 0, 0};
    uint32_t m_hue = kNeutralHue;
    uint32_t m_chroma = kNeutralProcamp;
    uint32_t m_contrast = kNeutralProcamp;
    uint32_t m_brightness = kNeutralProcamp;
};
