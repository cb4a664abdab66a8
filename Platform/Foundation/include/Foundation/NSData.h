// Bytes, immutable and mutable, convertible to and from CFDataRef; whole-file reads and atomic writes.
#pragma once

#include <Foundation/NSObject.h>
#include <CoreFoundation/CFData.h>

#include <cstdint>
#include <vector>

class NSError;

class NSData : public NSObject {
public:
    NSData() = default;
    NSData(const void* bytes, NSUInteger length);
    explicit NSData(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    static NSData* data();
    static NSData* dataWithBytes(const void* bytes, NSUInteger length);
    static NSData* fromCF(CFDataRef data);
    // Nil when the file cannot be read.
    static NSData* dataWithContentsOfFile(const NSString* path);

    const void* bytes() const { return m_bytes.data(); }
    NSUInteger length() const { return m_bytes.size(); }
    const std::vector<uint8_t>& vector() const { return m_bytes; }

    // With `atomically`, the bytes go to a temporary file beside the target that is renamed over it once
    // written and flushed, so the target is whole or untouched.
    bool writeToFile(const NSString* path, bool atomically, NSError** error = nullptr) const;

    NSString* description() const override;
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    CFTypeRef copyPropertyList() const override;

protected:
    std::vector<uint8_t> m_bytes;
};

class NSMutableData : public NSData {
public:
    using NSData::NSData;
    static NSMutableData* data();
    void appendBytes(const void* bytes, NSUInteger length);
    void appendData(const NSData* other);
    void setLength(NSUInteger length);
    void* mutableBytes() { return m_bytes.data(); }
};
