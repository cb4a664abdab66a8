// An immutable kernel string.
#pragma once

#include <libkern/c++/OSObject.h>

#include <string>

class OSString : public OSObject {
    OSDeclareDefaultStructors(OSString);

public:
    static OSString* withCString(const char* text);
    static OSString* withString(const OSString* other);
    // Same as withCString here: the text is always copied.
    static OSString* withCStringNoCopy(const char* text) { return withCString(text); }

    virtual bool initWithCString(const char* text);

    // The pointer leads into m_text, so it is good only while this string lives and its text stays
    // unchanged; keep a reference for as long as it is used.
    const char* getCStringNoCopy() const { return m_text.c_str(); }
    unsigned int getLength() const { return unsigned(m_text.size()); }
    // For "ab", index 2 gives 0 instead of a read past the text.
    char getChar(unsigned int index) const { return index < m_text.size() ? m_text[index] : 0; }

    bool isEqualTo(const char* text) const;
    bool isEqualTo(const OSString* other) const;
    bool isEqualTo(const OSMetaClassBase* other) const override;

protected:
    std::string m_text;
};
