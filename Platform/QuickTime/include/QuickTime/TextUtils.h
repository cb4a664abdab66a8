// Pascal strings (a length byte then the text) and their conversions to C strings.
#pragma once

#include <QuickTime/ToolboxTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

// Copies at most bufferSize - 1 bytes of the C string; the result is always a valid Pascal string.
void CopyCStringToPascal(const char* src, Str255 dst);
// dst must hold 256 bytes.
void CopyPascalStringToC(ConstStr255Param src, char* dst);
// Bounded forms: the destination's whole size (a Str31 is 32) is given.
void c2pstrcpy(Str255 dst, const char* src);
void p2cstrcpy(char* dst, ConstStr255Param src);
Boolean EqualString(ConstStr255Param a, ConstStr255Param b, Boolean caseSens, Boolean diacSens);

#ifdef __cplusplus
}
#endif
