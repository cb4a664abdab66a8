// A unique string: one object per text, so symbols compare by pointer. Dictionary keys are symbols.
#pragma once

#include <libkern/c++/OSString.h>

class OSSymbol : public OSString {
    OSDeclareDefaultStructors(OSSymbol);

public:
    // The symbol of the text, retained (created on first use).
    static const OSSymbol* withCString(const char* text);
    static const OSSymbol* withString(const OSString* text);
    static const OSSymbol* withCStringNoCopy(const char* text) { return withCString(text); }
    // The existing symbol, retained, or null.
    static const OSSymbol* existingSymbolForCString(const char* text);

    bool isEqualTo(const char* text) const { return OSString::isEqualTo(text); }
    bool isEqualTo(const OSSymbol* other) const { return this == other; }
    bool isEqualTo(const OSMetaClassBase* other) const override;

    // The table lock covers the last release so that a lookup never revives a symbol being freed.
    void release() const override;
};
