// The preview's picture width and texture rows.
#include "PreviewGeometry.h"

double previewHalfWidth(int width, int height, bool sdAnamorphic)
{
    double a = double(width) / double(height);
    if (width <= 720 && sdAnamorphic)
        a /= height == 576 ? 0.6864406779661016 : 0.825;
    a /= 1.7777778;
    return a >= 0.95 && a <= 1.05 ? a - 0.0101 : a - 0.0015;
}

int previewRowLength(int width, bool tenBits)
{
    if (!tenBits)
        return 2 * width;
    return width == 1280 ? 1728 : 4 * width / 3;  // 1280 pixels make 1296-pixel padded v210 lines
}
