// The base of formatters: text for an object value and an object value for text; subclasses override.
#pragma once

#include <Foundation/NSObject.h>

class NSFormatter : public NSObject {
public:
    // Nil here.
    virtual NSString* stringForObjectValue(id object);
    virtual NSString* editingStringForObjectValue(id object) { return stringForObjectValue(object); }
    // False here, with no error text.
    virtual bool getObjectValue(id* object, NSString* string, NSString** errorDescription);
    // True here: every partial text is accepted as typed.
    virtual bool isPartialStringValid(NSString* partialString, NSString** newString, NSString** errorDescription);
};
