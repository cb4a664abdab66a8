// Errors with a domain, a code and a dictionary of details, among them the text shown to a person and a
// suggestion for recovering.
#pragma once

#include <Foundation/NSObject.h>

class NSDictionary;

extern NSString* const NSCocoaErrorDomain;
extern NSString* const NSPOSIXErrorDomain;
extern NSString* const NSOSStatusErrorDomain;
extern NSString* const NSLocalizedDescriptionKey;
extern NSString* const NSLocalizedFailureReasonErrorKey;
extern NSString* const NSLocalizedRecoverySuggestionErrorKey;
extern NSString* const NSFilePathErrorKey;
extern NSString* const NSUnderlyingErrorKey;

class NSError : public NSObject {
public:
    NSError(NSString* domain, NSInteger code, NSDictionary* userInfo);
    ~NSError() override;

    static NSError* errorWithDomain(NSString* domain, NSInteger code, NSDictionary* userInfo);

    NSString* domain() const { return m_domain; }
    NSInteger code() const { return m_code; }
    NSDictionary* userInfo() const { return m_userInfo; }
    // The description from userInfo, else one made of the domain and code (with the system's text for POSIX).
    NSString* localizedDescription() const;
    // Nil when userInfo has none.
    NSString* localizedFailureReason() const;
    NSString* localizedRecoverySuggestion() const;

    NSString* description() const override;

private:
    NSString* m_domain;
    NSInteger m_code;
    NSDictionary* m_userInfo;
};
