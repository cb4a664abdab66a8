// Clamping, interpolation, white-point gains and the transmitter's colour-space coefficients.
#include "CalibrationMath.h"

#include <algorithm>
#include <cmath>
#include <vector>

uint16_t ValueIn10bitUnsigned(double x)
{
    // Written as a negated comparison so that NaN also gives 0; a plain x < 0 would let it through
    // to the cast.
    if (!(x >= 0))
        return 0;
    if (x > 1023)
        return 1023;
    return uint16_t(x);
}

long RoundToNearest(double x)
{
    return std::lround(x);
}

// The early returns settle n of 1 and both ends, so the loop deals just with x strictly between
// the outer knots. Two equal neighbouring xs would make the division below meaningless.
double LinearInterpolation(double x, const double* xs, const double* ys, int n)
{
    if (n <= 0)
        return 0;
    if (x <= xs[0])
        return ys[0];
    if (x >= xs[n - 1])
        return ys[n - 1];
    for (int i = 0; i + 1 < n; ++i) {
        if (xs[i] <= x && x <= xs[i + 1])
            return ys[i] + (x - xs[i]) / (xs[i + 1] - xs[i]) * (ys[i + 1] - ys[i]);
    }
    return ys[n - 1];
}

// The array a is overwritten. Each pivot must be nonzero when its turn comes, since rows are not
// swapped and back substitution divides by the diagonal. For rows (2, 1 | 5) and (4, 5 | 13), the
// second becomes (0, 6 | 6), giving solution 2 and 1.
void GaussJordan(double* a, int n, double* solution)
{
    const int columns = n + 1;
    auto at = [&](int row, int column) -> double& { return a[row * columns + column]; };
    for (int pivot = 0; pivot < n; ++pivot) {
        for (int row = pivot + 1; row < n; ++row) {
            // Both factors are copied first because the column loop overwrites at(row, pivot) with
            // zero on its way.
            double factor = at(row, pivot);
            double p = at(pivot, pivot);
            for (int column = 0; column < columns; ++column)
                at(row, column) = p * at(row, column) - factor * at(pivot, column);
        }
    }
    for (int row = n - 1; row >= 0; --row) {
        double sum = at(row, n);
        for (int column = row + 1; column < n; ++column)
            sum -= at(row, column) * solution[column];
        solution[row] = sum / at(row, row);
    }
}

namespace {

// Second derivatives over knots d..e, zero at both ends.
std::vector<double> secondDerivatives(const double* xs, const double* ys, int d, int e)
{
    const int n = e - d + 1;
    std::vector<double> system(size_t(n) * (n + 1), 0.0);
    auto at = [&](int row, int column) -> double& { return system[size_t(row) * (n + 1) + column]; };
    // These two rows, with zero right-hand sides, are what fix the end second derivatives at zero.
    at(0, 0) = 1;
    at(n - 1, n - 1) = 1;
    // Each inner row makes the slopes of the two cubics meeting at knot k agree. With increasing
    // xs the diagonal outweighs its neighbours, which is why GaussJordan can work without pivoting
    // here. Knots (0, 0), (1, 1), (2, 0) give the row 1, 4, 1 | -12, so the middle value is -3.
    for (int k = d + 1; k < e; ++k) {
        const int row = k - d;
        double hPrevious = xs[k] - xs[k - 1], h = xs[k + 1] - xs[k];
        at(row, row - 1) = hPrevious;
        at(row, row) = 2 * (hPrevious + h);
        at(row, row + 1) = h;
        at(row, n) = 6 * ((ys[k + 1] - ys[k]) / h - (ys[k] - ys[k - 1]) / hPrevious);
    }
    std::vector<double> m(n);
    GaussJordan(system.data(), n, m.data());
    return m;
}

}  // namespace

double SimpleSplineInterpolation(double x, const double* xs, const double* ys, int n)
{
    if (n <= 2)
        return LinearInterpolation(x, xs, ys, n);
    if (x < xs[0])
        return ys[0];
    if (x > xs[n - 1])
        return ys[n - 1];
    // The search runs down from the last interval, so x equal to an inner knot uses the interval
    // that starts there, and x equal to the last knot still has a valid a + 1.
    int a = n - 2;
    while (a > 0 && x < xs[a])
        --a;
    // Two knots are kept on either side of the interval where they exist. With eight knots and a =
    // 3, the window is 1 to 6.
    const int d = std::max(0, a - 2), e = std::min(n - 1, a + 3);
    std::vector<double> m = secondDerivatives(xs, ys, d, e);
    const double ma = m[a - d], mb = m[a + 1 - d];
    const double t = x - xs[a], h = xs[a + 1] - xs[a];
    // The cubic gives ys[a] at t = 0 and ys[a + 1] at t = h, so the curve passes through its
    // knots. With knots (0, 0), (1, 1), (2, 0), x = 0.5 gives 0.6875.
    return (mb - ma) / (6 * h) * t * t * t + ma / 2 * t * t + ((ys[a + 1] - ys[a]) / h - (2 * h * ma + h * mb) / 6) * t
        + ys[a];
}

// Positive s raises blue and lowers red, and s = 0 gives 0.8 for all three. At s = 10 the gains
// are about 0.725, 0.806 and 0.963.
std::array<double, 3> RGBGainFromSaturation(double s)
{
    const double cr = -0.4771587602596084 * s, cb = 0.8788171126619654 * s;
    return {(80 + 1.5748 * cr) / 100, (80 - 0.18732 * cb - 0.46812 * cr) / 100, (80 + 1.8556 * cb) / 100};
}

// At least one input must be positive, as the largest is the divisor. For example, (800, 1000,
// 900) becomes (818, 1023, 921).
RGBValue OptimalWhitePoint(double r, double g, double b)
{
    const double k = 1023 / std::max({r, g, b});
    return {uint16_t(RoundToNearest(r * k)), uint16_t(RoundToNearest(g * k)), uint16_t(RoundToNearest(b * k))};
}

namespace {

using Matrix3 = std::array<std::array<double, 3>, 3>;

// Rows R, G, B; columns Y, Cb, Cr.
constexpr Matrix3 kBT601{{{1.164, 0, 1.596}, {1.164, -0.392, -0.813}, {1.164, 2.017, 0}}};
constexpr Matrix3 kBT709{{{1.164, 0, 1.793}, {1.164, -0.213, -0.533}, {1.164, 2.112, 0}}};
constexpr double kInputOffsets[3] = {-16, -128, -128};
constexpr int kY = 0, kCb = 1, kCr = 2;

// Rounds halves away from zero, then keeps the low 13 bits as two's complement, so -401 becomes
// 7791. Results outside -4096 to 4095 would wrap.
uint16_t coefficient(double y)
{
    long q = long(y > 0 ? y + 0.5 : y - 0.5);
    return uint16_t(q & 0x1FFF);
}

void fillTable(const ColourMatrix& m, const Matrix3& t, uint16_t (*out)[4])
{
    for (int row = 0; row < 3; ++row) {
        double p[3] = {};
        for (int column = 0; column < 3; ++column) {
            for (int k = 0; k < 3; ++k)
                p[column] += m[row][k] * t[k][column];
        }
        // The input offsets are multiplied through the combined matrix and folded into one
        // constant per row, so they follow the adjustment too.
        double offset = p[kY] * kInputOffsets[0] + p[kCb] * kInputOffsets[1] + p[kCr] * kInputOffsets[2];
        // The output order is Cr, Y, Cb, offset, unlike the matrices' Y, Cb, Cr, and the offset is
        // scaled by 4 instead of 1024. With the identity matrix, the BT.601 red row becomes 1634,
        // 1192, 0, 7300.
        out[row][0] = coefficient(p[kCr] * 1024);
        out[row][1] = coefficient(p[kY] * 1024);
        out[row][2] = coefficient(p[kCb] * 1024);
        out[row][3] = coefficient(offset * 4);
    }
}

}  // namespace

RGBLookupUserClientYCbCrToRGBCoefficientsForAD9889B GenerateYCbCrToRGBCoefficientsForAD9889B(const ColourMatrix& m)
{
    RGBLookupUserClientYCbCrToRGBCoefficientsForAD9889B record{};
    fillTable(m, kBT601, record.standardDefinition);
    fillTable(m, kBT709, record.highDefinition);
    return record;
}
