// The formatter base.
#include <Foundation/NSFormatter.h>

// Supplies the defaults for formatters: no text for an object, no object from text, and partial
// input accepted unchanged.
NSString* NSFormatter::stringForObjectValue(id)
{
    return nullptr;
}

bool NSFormatter::getObjectValue(id*, NSString*, NSString** errorDescription)
{
    if (errorDescription)
        *errorDescription = nullptr;
    return false;
}

bool NSFormatter::isPartialStringValid(NSString*, NSString** newString, NSString**)
{
    if (newString)
        *newString = nullptr;
    return true;
}
