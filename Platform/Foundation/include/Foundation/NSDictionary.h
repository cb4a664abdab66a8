// Keyed collections of retained objects, immutable and mutable, convertible to and from CFDictionaryRef. Keys
// compare with isEqual and hash; key-value coding reads and writes the entries by key.
#pragma once

#include <Foundation/NSObject.h>
#include <CoreFoundation/CFDictionary.h>

#include <initializer_list>
#include <utility>
#include <vector>

class NSArray;
class NSString;

class NSDictionary : public NSObject {
public:
    NSDictionary();
    NSDictionary(std::initializer_list<std::pair<id, id>> entries);
    ~NSDictionary() override;

    static NSDictionary* dictionary();
    // Pairs of key and object, in the order of a literal {key: object, ...}.
    static NSDictionary* dictionaryWithObjectsAndKeys(std::initializer_list<std::pair<id, id>> keysAndObjects);
    static NSDictionary* dictionaryWithDictionary(const NSDictionary* other);
    static NSDictionary* fromCF(CFDictionaryRef dictionary);
    // A property list read from a file (XML or binary) whose root is a dictionary; nil when it is not one.
    static NSDictionary* dictionaryWithContentsOfFile(const NSString* path);

    NSUInteger count() const;
    id objectForKey(const NSObject* key) const;
    NSArray* allKeys() const;
    NSArray* allValues() const;
    // Entries in the order they were added.
    const std::vector<std::pair<id, id>>& entries() const { return m_entries; }

    bool writeToFile(const NSString* path, bool atomically) const;

    id valueForKey(NSString* key) override;
    void setValue(id value, NSString* key) override;
    NSString* description() const override;
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    CFTypeRef copyPropertyList() const override;

protected:
    void put(id key, id object);
    void remove(const NSObject* key);
    NSInteger find(const NSObject* key) const;
    std::vector<std::pair<id, id>> m_entries;
};

class NSMutableDictionary : public NSDictionary {
public:
    using NSDictionary::NSDictionary;
    static NSMutableDictionary* dictionary();
    static NSMutableDictionary* dictionaryWithDictionary(const NSDictionary* other);
    // Nil keys or objects are refused with NSException ("NSInvalidArgumentException"); keys are copied as keys.
    void setObject(id object, id key);
    void removeObjectForKey(const NSObject* key);
    void removeAllObjects();
    void addEntriesFromDictionary(const NSDictionary* other);
    // Sets (or with nil removes) the entry, telling the key's observers around the change.
    void setValue(id value, NSString* key) override;
};
