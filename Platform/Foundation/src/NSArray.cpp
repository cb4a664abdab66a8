// Arrays of retained objects.
#include <Foundation/NSArray.h>

#include <Foundation/NSException.h>
#include <Foundation/NSString.h>

#include "Constants.h"
#include "PropertyListFiles.h"

// Stores object pointers in a vector and owns one reference to each. Constructors and the mutable
// insert methods retain, while removal and the destructor release, so every change to m_objects
// must keep that balance. Elements are never nil: constructors, insertObject and
// replaceObjectAtIndex raise NSInvalidArgumentException instead. The mutable class works on the
// same vector, with adding built on insertObject and single removals on removeObjectAtIndex.
// Searching and comparing go through the elements' isEqual, not their addresses.
NSArray::NSArray(const std::vector<id>& objects) : m_objects(objects)
{
    for (id object : m_objects) {
        if (!object)
            NSException::raise(NSInvalidArgumentException, "NSArray: nil element");
        object->retain();
    }
}

NSArray::NSArray(std::initializer_list<id> objects) : NSArray(std::vector<id>(objects)) {}

NSArray::~NSArray()
{
    for (id object : m_objects)
        object->release();
}

NSArray* NSArray::array()
{
    return NSAutoreleased<NSArray>();
}

NSArray* NSArray::arrayWithObjects(std::initializer_list<id> objects)
{
    return NSAutoreleased<NSArray>(objects);
}

// A new array with its own references to the same elements; the elements aren't copied. A nil
// array gives an empty one.
NSArray* NSArray::arrayWithArray(const NSArray* other)
{
    return NSAutoreleased<NSArray>(other ? other->m_objects : std::vector<id>());
}

// The conversion can return any kind of Foundation object, so the cast turns everything that isn't
// an array into nil.
NSArray* NSArray::fromCF(CFArrayRef array)
{
    return dynamic_cast<NSArray*>(Foundation::objectFromPropertyList(array, false));
}

NSArray* NSArray::arrayWithContentsOfFile(const NSString* path)
{
    return dynamic_cast<NSArray*>(Foundation::readPropertyListFile(path, false));
}

// The index is unsigned, so a negative number passed in arrives as a huge one and is caught here
// too. For an empty array the message reads "[0 .. -1]".
void NSArray::checkIndex(NSUInteger index, const char* method) const
{
    if (index >= m_objects.size())
        NSException::raise(NSRangeException, "%s: index %lu beyond bounds [0 .. %ld]", method, index,
                           long(m_objects.size()) - 1);
}

id NSArray::objectAtIndex(NSUInteger index) const
{
    checkIndex(index, "objectAtIndex");
    return m_objects[index];
}

id NSArray::firstObject() const
{
    return m_objects.empty() ? nullptr : m_objects.front();
}

id NSArray::lastObject() const
{
    return m_objects.empty() ? nullptr : m_objects.back();
}

bool NSArray::containsObject(const NSObject* object) const
{
    return indexOfObject(object) != NSUInteger(NSNotFound);
}

// Linear search that returns the first equal element.
NSUInteger NSArray::indexOfObject(const NSObject* object) const
{
    for (size_t i = 0; i < m_objects.size(); ++i) {
        if (m_objects[i]->isEqual(object))
            return i;
    }
    return NSUInteger(NSNotFound);
}

// Joins the elements' descriptions, so it works for any object. A nil separator joins them with
// nothing between, and an empty array gives an empty string.
NSString* NSArray::componentsJoinedByString(const NSString* separator) const
{
    std::string joined;
    for (size_t i = 0; i < m_objects.size(); ++i) {
        if (i > 0 && separator)
            joined += separator->utf8();
        joined += m_objects[i]->description()->utf8();
    }
    return NSString::string(joined);
}

// The vector copy holds plain pointers; the new array's constructor retains them all and raises if
// the added object is nil.
NSArray* NSArray::arrayByAddingObject(id object) const
{
    std::vector<id> objects = m_objects;
    objects.push_back(object);
    return NSAutoreleased<NSArray>(objects);
}

bool NSArray::writeToFile(const NSString* path, bool atomically) const
{
    return Foundation::writePropertyListFile(this, path, atomically);
}

NSString* NSArray::description() const
{
    return NSString::stringWithFormat("(%@)", componentsJoinedByString(NSSTR(", ")));
}

bool NSArray::isEqual(const NSObject* other) const
{
    auto* array = dynamic_cast<const NSArray*>(other);
    if (!array || array->count() != count())
        return false;
    for (size_t i = 0; i < m_objects.size(); ++i) {
        if (!m_objects[i]->isEqual(array->m_objects[i]))
            return false;
    }
    return true;
}

// Equal arrays have equal counts, which is all that isEqual needs of a hash. Different arrays of
// the same length share one value.
NSUInteger NSArray::hash() const
{
    return m_objects.size();
}

// The caller owns the result. One element without a property-list form makes the whole conversion
// fail with null rather than leave a gap.
CFTypeRef NSArray::copyPropertyList() const
{
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, CFIndex(m_objects.size()), &kCFTypeArrayCallBacks);
    for (id object : m_objects) {
        CFTypeRef element = object->copyPropertyList();
        if (!element) {
            CFRelease(array);
            return nullptr;
        }
        CFArrayAppendValue(array, element);
        // The CF array retained the element when it was appended, so the reference from
        // copyPropertyList is given up here.
        CFRelease(element);
    }
    return array;
}

NSMutableArray* NSMutableArray::array()
{
    return NSAutoreleased<NSMutableArray>();
}

NSMutableArray* NSMutableArray::arrayWithArray(const NSArray* other)
{
    return NSAutoreleased<NSMutableArray>(other ? other->objects() : std::vector<id>());
}

void NSMutableArray::addObject(id object)
{
    insertObject(object, m_objects.size());
}

void NSMutableArray::addObjectsFromArray(const NSArray* other)
{
    if (!other)
        return;
    for (id object : other->objects())
        addObject(object);
}

void NSMutableArray::insertObject(id object, NSUInteger index)
{
    if (!object)
        NSException::raise(NSInvalidArgumentException, "insertObject: nil object");
    // An index equal to the count is valid and appends; only larger ones go to checkIndex, which
    // then raises.
    if (index > m_objects.size())
        checkIndex(index, "insertObject");
    object->retain();
    m_objects.insert(m_objects.begin() + long(index), object);
}

void NSMutableArray::replaceObjectAtIndex(NSUInteger index, id object)
{
    checkIndex(index, "replaceObjectAtIndex");
    if (!object)
        NSException::raise(NSInvalidArgumentException, "replaceObjectAtIndex: nil object");
    // Retained before the old element is released, so replacing an element with itself can't
    // destroy it. After the swap, object holds the old element.
    object->retain();
    std::swap(m_objects[index], object);
    object->release();
}

void NSMutableArray::removeObjectAtIndex(NSUInteger index)
{
    checkIndex(index, "removeObjectAtIndex");
    id object = m_objects[index];
    // Taken out before the release: a destructor run by it must not find the dying object still in
    // the array.
    m_objects.erase(m_objects.begin() + long(index));
    object->release();
}

// Removes every equal element, not just the first, searching again from the start after each
// removal.
void NSMutableArray::removeObject(const NSObject* object)
{
    for (NSUInteger index; (index = indexOfObject(object)) != NSUInteger(NSNotFound);)
        removeObjectAtIndex(index);
}

void NSMutableArray::removeLastObject()
{
    if (!m_objects.empty())
        removeObjectAtIndex(m_objects.size() - 1);
}

void NSMutableArray::removeAllObjects()
{
    std::vector<id> objects;
    // Emptied before anything is released, so a destructor that comes back to this array sees it
    // empty instead of half released.
    objects.swap(m_objects);
    for (id object : objects)
        object->release();
}
