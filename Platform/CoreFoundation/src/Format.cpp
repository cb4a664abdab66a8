// printf-style formatting with the %@ conversion for CF objects.
#include "Format.h"

#include "Runtime.h"

#include <cstdio>
#include <cstdint>

namespace CF {

namespace {

// One conversion handed to snprintf, with its argument taken from the list by its length modifier.
template <class T>
void appendFormatted(std::string& out, const std::string& spec, T value)
{
    // The first pass only measures. For "%5d" and 42 it gives 5, so the buffer gets 6 bytes with
    // room for the terminator, and the resize cuts that byte off again. Empty output and a
    // formatting error both append nothing.
    int needed = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (needed <= 0)
        return;
    std::string text(size_t(needed) + 1, '\0');
    std::snprintf(text.data(), text.size(), spec.c_str(), value);
    text.resize(size_t(needed));
    out += text;
}

// The text of a description the caller handed over, released here.
std::string describeOwned(CFStringRef description)
{
    if (!description)
        return "(null)";
    std::string text = describe(description);
    CFRelease(description);
    return text;
}

}  // namespace

// Copies plain text through and rebuilds each conversion as a small format of its own for
// appendFormatted. The arguments must match the format in number and type, since each va_arg
// trusts the conversion letter. It reads a copy of the list, so the caller's own stays where it
// was and the caller still ends it.
std::string formatString(std::string_view format, va_list arguments, CFStringRef (*describeObject)(const void* object))
{
    va_list args;
    va_copy(args, arguments);
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out.push_back(format[i]);
            continue;
        }
        // Collects the conversion again piece by piece, with each '*' replaced by its argument:
        // "%*d" with 8 and 42 becomes "%8d" with 42.
        std::string spec = "%";
        size_t j = i + 1;
        // flags, width, precision; '*' takes an int argument as printf does
        while (j < format.size() && std::string_view("-+ #0123456789.*'").find(format[j]) != std::string_view::npos) {
            if (format[j] == '*')
                spec += std::to_string(va_arg(args, int));
            else
                spec.push_back(format[j]);
            ++j;
        }
        std::string length;
        while (j < format.size() && std::string_view("hlqLjzt").find(format[j]) != std::string_view::npos)
            length.push_back(format[j++]);
        // Text before the unfinished conversion is kept: "50%" gives "50".
        if (j >= format.size()) {
            report("CFStringCreateWithFormat", "format ends inside a conversion");
            break;
        }
        char conversion = format[j];
        // Moves to the conversion letter, and the loop's increment then steps past it.
        i = j;
        switch (conversion) {
        case '%':
            out.push_back('%');
            break;
        // Flags and width have no effect on an object. A string from describeObject is released
        // once its text is taken, so that callback must return one it owns.
        case '@': {
            const void* object = va_arg(args, const void*);
            out += describeObject ? describeOwned(describeObject(object)) : describe(object);
            break;
        }
        // The length modifier decides how much va_arg takes. Types shorter than int arrive
        // promoted, so "%hd" reads an int and leaves the narrowing to snprintf, while "%qd"
        // becomes "%lld" and reads a long long.
        case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'c': {
            // 'q' is the platform's 64-bit modifier.
            std::string cLength = length == "q" ? "ll" : length;
            std::string full = spec + cLength + conversion;
            if (cLength == "ll" || cLength == "q")
                appendFormatted(out, full, va_arg(args, long long));
            else if (cLength == "l" || cLength == "z" || cLength == "j" || cLength == "t")
                appendFormatted(out, full, va_arg(args, long));
            else
                appendFormatted(out, full, va_arg(args, int));
            break;
        }
        // A float argument arrives promoted to double, so only 'L' changes the type that is read.
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            if (length == "L")
                appendFormatted(out, spec + "L" + conversion, va_arg(args, long double));
            else
                appendFormatted(out, spec + conversion, va_arg(args, double));
            break;
        case 's': {
            const char* text = va_arg(args, const char*);
            appendFormatted(out, spec + 's', text ? text : "(null)");
            break;
        }
        case 'p':
            appendFormatted(out, spec + 'p', va_arg(args, void*));
            break;
        // Takes no argument and drops flags and width: "%5y" comes out as "%y".
        default:
            report("CFStringCreateWithFormat", "unsupported conversion");
            out.push_back('%');
            out.push_back(conversion);
            break;
        }
    }
    va_end(args);
    return out;
}

}  // namespace CF
