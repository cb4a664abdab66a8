// The numeric routines of the calibration: clamping to 10-bit codes, interpolation, white-point gains and the
// HDMI transmitter's YCbCr-to-RGB coefficients.
#pragma once

#include <DriverHelpers/RGBLookupTypes.h>

#include <array>
#include <cstdint>

struct RGBValue {
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;
    bool operator==(const RGBValue&) const = default;
};

// Row = output R, G, B; column = input R, G, B.
using ColourMatrix = std::array<std::array<double, 3>, 3>;
constexpr ColourMatrix kIdentityMatrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// Every code that reaches a table goes through this: 0 to 1023, fractions truncated.
uint16_t ValueIn10bitUnsigned(double x);

// Over n knots with increasing xs; the end values outside them.
double LinearInterpolation(double x, const double* xs, const double* ys, int n);
// A natural cubic spline over at most six knots around x's interval.
double SimpleSplineInterpolation(double x, const double* xs, const double* ys, int n);
// Solves the n x n system a (row-major, n + 1 columns: the right-hand side last) in place into `solution`:
// elimination without pivoting, then back substitution.
void GaussJordan(double* a, int n, double* solution);

// Gains of red, green and blue for an 80 percent grey moved by a chroma vector of length s at 28.5 degrees.
std::array<double, 3> RGBGainFromSaturation(double s);
// (r, g, b) scaled so that the largest becomes 1023, rounded.
RGBValue OptimalWhitePoint(double r, double g, double b);
// Halves away from zero.
long RoundToNearest(double x);

// The colour-space converter's SD (BT.601) and HD (BT.709) tables for the adjustment matrix.
RGBLookupUserClientYCbCrToRGBCoefficientsForAD9889B GenerateYCbCrToRGBCoefficientsForAD9889B(const ColourMatrix& m);
