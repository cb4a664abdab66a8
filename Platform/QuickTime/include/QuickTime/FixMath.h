// Fixed-point (16.16) arithmetic of the Toolbox.
#pragma once

#include <QuickTime/ToolboxTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

#define Long2Fix(x) ((Fixed)((int32_t)(x) * (int32_t)fixed1))
#define Fix2Long(x) ((int32_t)((x) / fixed1))
#define IntToFixed(x) Long2Fix(x)
#define FixedToInt(x) Fix2Long(x)

// Results that overflow saturate to 0x7FFFFFFF or -0x80000000; dividing by zero gives the saturated value of
// the numerator's sign.
Fixed FixDiv(Fixed a, Fixed b);
Fixed FixMul(Fixed a, Fixed b);
Fixed FixRatio(int16_t numer, int16_t denom);
// Rounds to the nearest integer, halves away from zero.
int16_t FixRound(Fixed x);
Fixed X2Fix(double x);
double Fix2X(Fixed x);

#ifdef __cplusplus
}
#endif
