// Errors that the framework hands back through CFErrorRef out-parameters.
#pragma once

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef struct CFErrorObject* CFErrorRef;

// Property-list errors use this domain, with kCFPropertyListReadCorruptError and the like as codes.
extern const CFStringRef kCFErrorDomainCocoa;

CFTypeID CFErrorGetTypeID(void);
CFStringRef CFErrorGetDomain(CFErrorRef error);
CFIndex CFErrorGetCode(CFErrorRef error);
CFStringRef CFErrorCopyDescription(CFErrorRef error);

CF_EXTERN_C_END
