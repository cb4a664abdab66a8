// Errors.
#include <Foundation/NSError.h>

#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include <cstring>

// Carries a domain, a code and a dictionary of details, and turns them into readable text on
// request. The constructor makes sure the domain and the dictionary are not null, so the text
// methods use both without checks. Descriptions are looked up in the dictionary first and built
// from the domain and code otherwise.
NSString* const NSCocoaErrorDomain = NSSTR("NSCocoaErrorDomain");
NSString* const NSPOSIXErrorDomain = NSSTR("NSPOSIXErrorDomain");
NSString* const NSOSStatusErrorDomain = NSSTR("NSOSStatusErrorDomain");
NSString* const NSLocalizedDescriptionKey = NSSTR("NSLocalizedDescription");
NSString* const NSLocalizedFailureReasonErrorKey = NSSTR("NSLocalizedFailureReason");
NSString* const NSLocalizedRecoverySuggestionErrorKey = NSSTR("NSLocalizedRecoverySuggestion");
NSString* const NSFilePathErrorKey = NSSTR("NSFilePath");
NSString* const NSUnderlyingErrorKey = NSSTR("NSUnderlyingError");

NSError::NSError(NSString* domain, NSInteger code, NSDictionary* userInfo)
    : m_domain(domain ? domain : NSCocoaErrorDomain), m_code(code),
      m_userInfo(userInfo ? userInfo : new NSDictionary())
{
    // The domain may be a shared constant or the caller's, so it is retained either way. The
    // dictionary is retained only when passed in: one made here already carries the reference that
    // the destructor releases.
    m_domain->retain();
    if (userInfo)
        m_userInfo->retain();
}

NSError::~NSError()
{
    m_domain->release();
    m_userInfo->release();
}

NSError* NSError::errorWithDomain(NSString* domain, NSInteger code, NSDictionary* userInfo)
{
    return NSAutoreleased<NSError>(domain, code, userInfo);
}

NSString* NSError::localizedDescription() const
{
    // The cast also drops a stored value that is not a string, so the fallbacks apply to it too.
    // With domain X and code 5 the last one ends in "(X error 5.)".
    if (auto* text = dynamic_cast<NSString*>(m_userInfo->objectForKey(NSLocalizedDescriptionKey)))
        return text;
    if (m_domain->isEqualToString(NSPOSIXErrorDomain))
        return NSString::string(std::strerror(int(m_code)));
    return NSString::stringWithFormat("The operation couldn't be completed. (%s error %ld.)", m_domain->UTF8String(),
                                      long(m_code));
}

// There is no fallback here: the result is nullptr unless the dictionary holds a string.
NSString* NSError::localizedFailureReason() const
{
    return dynamic_cast<NSString*>(m_userInfo->objectForKey(NSLocalizedFailureReasonErrorKey));
}

NSString* NSError::localizedRecoverySuggestion() const
{
    return dynamic_cast<NSString*>(m_userInfo->objectForKey(NSLocalizedRecoverySuggestionErrorKey));
}

NSString* NSError::description() const
{
    return NSString::stringWithFormat("Error Domain=%s Code=%ld \"%s\"", m_domain->UTF8String(), long(m_code),
                                      localizedDescription()->UTF8String());
}
