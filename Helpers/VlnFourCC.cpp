// Printing of four-character codes.
#include "VlnFourCC.h"

// Bytes '1', 'c', 'v', 'a' print as avc1; a null stream skips the loop and is returned unchanged.
std::ostream& operator<<(std::ostream& stream, const VlnFourCC& code)
{
    for (int i = 3; i >= 0; --i)
        stream << code.bytes[i];
    return stream;
}

VlnNullOutputStream& operator<<(VlnNullOutputStream& stream, const VlnFourCC&)
{
    return stream;
}
