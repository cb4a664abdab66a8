// Ordered collections of retained objects, immutable and mutable, convertible to and from CFArrayRef.
#pragma once

#include <Foundation/NSObject.h>
#include <CoreFoundation/CFArray.h>

#include <initializer_list>
#include <vector>

class NSString;

class NSArray : public NSObject {
public:
    NSArray() = default;
    explicit NSArray(const std::vector<id>& objects);
    NSArray(std::initializer_list<id> objects);
    ~NSArray() override;

    static NSArray* array();
    static NSArray* arrayWithObjects(std::initializer_list<id> objects);
    static NSArray* arrayWithArray(const NSArray* other);
    // Elements become Foundation objects (see NSObjectFromPropertyList); nil for NULL.
    static NSArray* fromCF(CFArrayRef array);
    // A property list read from a file (XML or binary) whose root is an array; nil when it is not one.
    static NSArray* arrayWithContentsOfFile(const NSString* path);

    NSUInteger count() const { return m_objects.size(); }
    // An index outside the array throws NSException ("NSRangeException").
    id objectAtIndex(NSUInteger index) const;
    id firstObject() const;
    id lastObject() const;
    bool containsObject(const NSObject* object) const;
    NSUInteger indexOfObject(const NSObject* object) const;
    const std::vector<id>& objects() const { return m_objects; }
    std::vector<id>::const_iterator begin() const { return m_objects.begin(); }
    std::vector<id>::const_iterator end() const { return m_objects.end(); }
    NSString* componentsJoinedByString(const NSString* separator) const;
    NSArray* arrayByAddingObject(id object) const;

    // XML property list, written whole or not at all with `atomically`; false when an element is not a
    // property-list object or the file cannot be written.
    bool writeToFile(const NSString* path, bool atomically) const;

    NSString* description() const override;
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    CFTypeRef copyPropertyList() const override;

protected:
    std::vector<id> m_objects;
    void checkIndex(NSUInteger index, const char* method) const;
};

class NSMutableArray : public NSArray {
public:
    using NSArray::NSArray;
    static NSMutableArray* array();
    static NSMutableArray* arrayWithArray(const NSArray* other);
    // Nil objects are refused with NSException ("NSInvalidArgumentException").
    void addObject(id object);
    void addObjectsFromArray(const NSArray* other);
    void insertObject(id object, NSUInteger index);
    void replaceObjectAtIndex(NSUInteger index, id object);
    void removeObjectAtIndex(NSUInteger index);
    void removeObject(const NSObject* object);
    void removeLastObject();
    void removeAllObjects();
};
