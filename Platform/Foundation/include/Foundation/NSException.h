// Exceptions are C++ exceptions of this type (thrown by value, caught by reference).
#pragma once

#include <Foundation/NSObject.h>

#include <exception>
#include <string>

class NSException : public std::exception {
public:
    NSException(std::string name, std::string reason);
    // Throws an NSException with a printf-formatted reason.
    [[noreturn]] static void raise(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
    NSString* name() const;
    NSString* reason() const;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::string m_name;
    std::string m_reason;
    std::string m_what;
};

extern const char* const NSRangeException;
extern const char* const NSInvalidArgumentException;
extern const char* const NSInternalInconsistencyException;
extern const char* const NSGenericException;
