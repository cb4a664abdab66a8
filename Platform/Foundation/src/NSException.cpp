// Exceptions as C++ exceptions.
#include <Foundation/NSException.h>

#include <Foundation/NSString.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

// Raises errors as C++ exceptions whose text is formatted printf-style, with the name, the reason
// and a joined "name: reason" text stored in each.
const char* const NSRangeException = "NSRangeException";
const char* const NSInvalidArgumentException = "NSInvalidArgumentException";
const char* const NSInternalInconsistencyException = "NSInternalInconsistencyException";
const char* const NSGenericException = "NSGenericException";

NSException::NSException(std::string name, std::string reason)
    : m_name(std::move(name)), m_reason(std::move(reason)), m_what(m_name + ": " + m_reason)
{
}

void NSException::raise(const char* name, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // The text is formatted twice, first to measure and then to write. Each pass uses up its
    // argument list, hence the copy. A reason of 12 characters gets 13 bytes, and a failed
    // measurement leaves an empty reason.
    va_list measure;
    va_copy(measure, arguments);
    int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::vector<char> text(size_t(needed > 0 ? needed : 0) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    throw NSException(name, text.data());
}

NSString* NSException::name() const
{
    return NSString::string(m_name);
}

NSString* NSException::reason() const
{
    return NSString::string(m_reason);
}
