// Pascal strings and their C forms.
#include <QuickTime/TextUtils.h>

#include <algorithm>
#include <cctype>
#include <cstring>

extern "C" {

// Converts between strings with a leading length byte and null-terminated ones, and compares the
// former.
void CopyCStringToPascal(const char* src, Str255 dst)
{
    size_t length = std::min<size_t>(strlen(src), 255);
    // The text moves before the length byte is written, so a conversion within one buffer does not
    // lose its first character. Text beyond 255 bytes is cut, as the length has one byte.
    memmove(dst + 1, src, length);
    dst[0] = static_cast<unsigned char>(length);
}

void CopyPascalStringToC(ConstStr255Param src, char* dst)
{
    size_t length = src[0];
    memmove(dst, src + 1, length);
    dst[length] = '\0';
}

void c2pstrcpy(Str255 dst, const char* src) { CopyCStringToPascal(src, dst); }
void p2cstrcpy(char* dst, ConstStr255Param src) { CopyPascalStringToC(src, dst); }

Boolean EqualString(ConstStr255Param a, ConstStr255Param b, Boolean caseSens, Boolean diacSens)
{
    if (a[0] != b[0])
        return false;
    for (size_t i = 1; i <= a[0]; ++i) {
        unsigned char x = a[i], y = b[i];
        if (!caseSens) {
            x = static_cast<unsigned char>(std::tolower(x));
            y = static_cast<unsigned char>(std::tolower(y));
        }
        if (x != y)
            return false;
    }
    return true;
}

}  // extern "C"
