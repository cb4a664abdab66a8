// Transformation matrices: Fixed for the first two columns, Fract (2.30) for the third, as the platform keeps them.
#include <QuickTime/FixMath.h>
#include <QuickTime/ImageCompression.h>

#include <algorithm>
#include <cmath>

namespace {

// Builds, changes, classifies and applies 3 by 3 matrices. A point is the row (x, y, 1) multiplied
// from the left, so row 2 holds the translation and column 2 the perspective terms. Building and
// scaling stay in Fixed, while TransformRect reads the entries through entry and works in double.
// Column 2 has 30 fraction bits, so its 1 is 0x40000000 and not fixed1.
constexpr Fixed kFract1 = 0x40000000;

double entry(const MatrixRecord* m, int row, int column)
{
    return column == 2 ? m->matrix[row][column] / 1073741824.0 : Fix2X(m->matrix[row][column]);
}

int16_t clampCoordinate(double v)
{
    // Clamping comes before the cast, so 40000 becomes 32767 instead of wrapping.
    return static_cast<int16_t>(std::clamp(std::round(v), -32768.0, 32767.0));
}

}  // namespace

extern "C" {

void SetIdentityMatrix(MatrixRecord* matrix)
{
    *matrix = MatrixRecord{};
    matrix->matrix[0][0] = fixed1;
    matrix->matrix[1][1] = fixed1;
    matrix->matrix[2][2] = kFract1;
}

void TranslateMatrix(MatrixRecord* m, Fixed deltaH, Fixed deltaV)
{
    m->matrix[2][0] += deltaH;
    m->matrix[2][1] += deltaV;
}

void ScaleMatrix(MatrixRecord* m, Fixed scaleX, Fixed scaleY, Fixed aboutX, Fixed aboutY)
{
    // Scaling the first two columns in all rows, the translation included, applies the scale after
    // what the matrix already does.
    for (int row = 0; row < 3; ++row) {
        m->matrix[row][0] = FixMul(m->matrix[row][0], scaleX);
        m->matrix[row][1] = FixMul(m->matrix[row][1], scaleY);
    }
    // Keeps the about point in place: with aboutX 10 and scale 2 this adds 10 * (1 - 2) = -10, so
    // 10 maps to 20 - 10 = 10.
    m->matrix[2][0] += FixMul(aboutX, fixed1 - scaleX);
    m->matrix[2][1] += FixMul(aboutY, fixed1 - scaleY);
}

void RectMatrix(MatrixRecord* matrix, const Rect* srcRect, const Rect* dstRect)
{
    SetIdentityMatrix(matrix);
    int srcWidth = srcRect->right - srcRect->left;
    int srcHeight = srcRect->bottom - srcRect->top;
    // A source without width keeps scale 1, since there is nothing to divide by; the height below
    // follows the same rule.
    Fixed scaleX = srcWidth ? FixDiv(Long2Fix(dstRect->right - dstRect->left), Long2Fix(srcWidth)) : fixed1;
    Fixed scaleY = srcHeight ? FixDiv(Long2Fix(dstRect->bottom - dstRect->top), Long2Fix(srcHeight)) : fixed1;
    matrix->matrix[0][0] = scaleX;
    matrix->matrix[1][1] = scaleY;
    // Mapping 10..20 onto 100..120 gives scale 2 and translation 100 - 10 * 2 = 80, so 10 goes to
    // 100 and 20 to 120.
    matrix->matrix[2][0] = Long2Fix(dstRect->left) - FixMul(Long2Fix(srcRect->left), scaleX);
    matrix->matrix[2][1] = Long2Fix(dstRect->top) - FixMul(Long2Fix(srcRect->top), scaleY);
}

short GetMatrixType(const MatrixRecord* m)
{
    // The tests run from the most general kind down to identity, so each may rely on the earlier
    // ones having failed. They compare exactly, and a difference of one unit counts.
    if (m->matrix[0][2] != 0 || m->matrix[1][2] != 0 || m->matrix[2][2] != kFract1)
        return perspectiveMatrixType;
    bool translates = m->matrix[2][0] != 0 || m->matrix[2][1] != 0;
    if (m->matrix[0][1] != 0 || m->matrix[1][0] != 0)
        return translates ? linearTranslateMatrixType : linearMatrixType;
    bool scales = m->matrix[0][0] != fixed1 || m->matrix[1][1] != fixed1;
    if (scales)
        return translates ? scaleTranslateMatrixType : scaleMatrixType;
    return translates ? translateMatrixType : identityMatrixType;
}

Boolean TransformRect(const MatrixRecord* matrix, Rect* r, FixedPoint* points)
{
    const double corners[4][2] = {{double(r->left), double(r->top)}, {double(r->right), double(r->top)},
        {double(r->right), double(r->bottom)}, {double(r->left), double(r->bottom)}};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        double x = corners[i][0], y = corners[i][1];
        double w = x * entry(matrix, 0, 2) + y * entry(matrix, 1, 2) + entry(matrix, 2, 2);
        // Avoids dividing by zero; without perspective terms w is 1 anyway.
        if (w == 0)
            w = 1;
        double tx = (x * entry(matrix, 0, 0) + y * entry(matrix, 1, 0) + entry(matrix, 2, 0)) / w;
        double ty = (x * entry(matrix, 0, 1) + y * entry(matrix, 1, 1) + entry(matrix, 2, 1)) / w;
        // points needs room for four entries, filled in the order top left, top right, bottom
        // right, bottom left, without rounding to whole pixels.
        if (points)
            points[i] = FixedPoint{X2Fix(tx), X2Fix(ty)};
        // The result is the box around all four corners, so a rotated rectangle gets larger
        // bounds.
        minX = std::min(minX, tx);
        maxX = std::max(maxX, tx);
        minY = std::min(minY, ty);
        maxY = std::max(maxY, ty);
    }
    *r = Rect{clampCoordinate(minY), clampCoordinate(minX), clampCoordinate(maxY), clampCoordinate(maxX)};
    // Relies on the order of the type constants: up to scaleTranslateMatrixType a rectangle stays
    // an upright rectangle.
    return GetMatrixType(matrix) <= scaleTranslateMatrixType;
}

}  // extern "C"
