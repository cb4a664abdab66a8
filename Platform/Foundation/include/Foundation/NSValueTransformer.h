// Value transformers, registered by name for bindings; "NSNegateBoolean", "NSIsNil" and "NSIsNotNil" are built in.
#pragma once

#include <Foundation/NSObject.h>

class NSArray;

extern NSString* const NSNegateBooleanTransformerName;
extern NSString* const NSIsNilTransformerName;
extern NSString* const NSIsNotNilTransformerName;

class NSValueTransformer : public NSObject {
public:
    // The registry retains the transformer; nil removes the name.
    static void setValueTransformer(NSValueTransformer* transformer, NSString* name);
    static NSValueTransformer* valueTransformerForName(NSString* name);
    static NSArray* valueTransformerNames();

    // The value unchanged unless a subclass says otherwise.
    virtual id transformedValue(id value);
    // transformedValue for transformers that allow it; NSException ("NSInternalInconsistencyException") for
    // the others.
    virtual id reverseTransformedValue(id value);
    virtual bool allowsReverseTransformation() const { return true; }
};
