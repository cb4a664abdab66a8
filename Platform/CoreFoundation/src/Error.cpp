// CFError: domain, code and description of a failure.
#include "Error.h"

#include "String.h"

namespace CF {

namespace {

// Joins the three fields into one line: code 4 in the Cocoa domain with the text "no file" reads
// "NSCocoaErrorDomain error 4: no file".
std::string describeError(CFTypeRef object)
{
    auto* error = static_cast<const CFErrorObject*>(object);
    return stringContents(error->domain) + " error " + std::to_string(error->code) + ": " + error->description;
}

constexpr TypeClass kErrorClass{kErrorTypeId, deleteAs<CFErrorObject>, nullptr, nullptr, describeError};
// Built at compile time, so kCFErrorDomainCocoa can be used by static initializers elsewhere,
// whatever order they run in.
constinit CFStringObject s_cocoaDomain("NSCocoaErrorDomain");

}  // namespace

void setError(CFErrorRef* out, CFStringRef domain, CFIndex code, const std::string& description)
{
    // Without an out-parameter no object is made. Otherwise the caller owns the new error, and
    // whatever *out held before is overwritten without a release.
    if (out)
        *out = new CFErrorObject(domain, code, description);
}

}  // namespace CF

const CFStringRef kCFErrorDomainCocoa = &CF::s_cocoaDomain;

// The domain is stored without a retain, so it must outlive the error, as a constant string does.
CFErrorObject::CFErrorObject(CFStringRef errorDomain, CFIndex errorCode, std::string text)
    : Object(&CF::kErrorClass), domain(errorDomain), code(errorCode), description(std::move(text))
{
}

CFTypeID CFErrorGetTypeID(void)
{
    return CF::kErrorTypeId;
}

CFStringRef CFErrorGetDomain(CFErrorRef error)
{
    auto* object = CF::as<CFErrorObject>(error, "CFErrorGetDomain");
    return object ? object->domain : nullptr;
}

CFIndex CFErrorGetCode(CFErrorRef error)
{
    auto* object = CF::as<CFErrorObject>(error, "CFErrorGetCode");
    return object ? object->code : 0;
}

CFStringRef CFErrorCopyDescription(CFErrorRef error)
{
    auto* object = CF::as<CFErrorObject>(error, "CFErrorCopyDescription");
    // A new string on each call, which the caller releases, unlike the borrowed domain above.
    return object ? CF::makeString(object->description) : nullptr;
}
