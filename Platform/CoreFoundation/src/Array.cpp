// CFArray: immutable and mutable ordered collections with per-array value callbacks.
#include "Array.h"

// Implements the CFArray calls over CFArrayObject, which holds a vector of untyped pointers and a
// copy of the creator's callbacks. A public call first turns its reference into the object,
// through CF::as for reading or asMutableArray for changing, then checks the index or range and
// works on the vector; a failed check ends it with null, zero, kCFNotFound or no change. Values
// enter through the retain callback and leave through the release callback, so code that touches
// the vector directly must keep the two balanced. kArrayClass gives the runtime the functions that
// delete, compare, hash and describe an array.
const CFArrayCallBacks kCFTypeArrayCallBacks = {0, CF::retainCallBack, CF::releaseCallBack, CFCopyDescription,
                                                CFEqual};

namespace CF {

namespace {

// Order counts, and the left array's equal callback decides for both. The size check must come
// first, because the loop indexes both vectors by the left one's length.
bool equalArrays(CFTypeRef a, CFTypeRef b)
{
    auto* left = static_cast<const CFArrayObject*>(a);
    auto* right = static_cast<const CFArrayObject*>(b);
    if (left->values.size() != right->values.size())
        return false;
    for (size_t i = 0; i < left->values.size(); ++i) {
        if (!left->equal(left->values[i], right->values[i]))
            return false;
    }
    return true;
}

// Equal arrays have equal sizes, so the count satisfies the rule that equal objects hash alike.
// Arrays of the same length collide, and equalArrays then tells them apart.
CFHashCode hashArray(CFTypeRef object)
{
    return static_cast<const CFArrayObject*>(object)->values.size();
}

std::string describeArray(CFTypeRef object)
{
    auto* array = static_cast<const CFArrayObject*>(object);
    std::string text = "(";
    for (size_t i = 0; i < array->values.size(); ++i) {
        text += i ? ",\n    " : "\n    ";
        text += indented(describeElement(array->callBacks.copyDescription, array->values[i]));
    }
    return text + "\n)";
}

constexpr TypeClass kArrayClass{kArrayTypeId, deleteAs<CFArrayObject>, equalArrays, hashArray, describeArray};

CFArrayObject* asMutableArray(CFMutableArrayRef array, const char* function)
{
    return asMutable<CFArrayObject>(array, function, "array is immutable");
}

// `end` is exclusive. Insert and set pass the count plus one, so for three values index 3 is
// accepted there but refused when reading or removing.
bool validIndex(CFIndex index, CFIndex end, const char* function)
{
    if (index < 0 || index >= end) {
        report(function, "index outside the array");
        return false;
    }
    return true;
}

bool validRange(const CFArrayObject* array, CFRange range, const char* function)
{
    auto size = CFIndex(array->values.size());
    // Subtracting the length avoids the overflow that location + length could cause with huge
    // arguments. With 5 values, (3, 2) passes since 3 is not above 3, (4, 2) fails, and the empty
    // range (5, 0) passes. A length of 6 gives -1, which no location satisfies.
    if (range.location < 0 || range.length < 0 || range.location > size - range.length) {
        report(function, "range outside the array");
        return false;
    }
    return true;
}

// Each value goes through append and is retained again, so the copy and its source can be released
// independently.
CFArrayObject* copyOf(const CFArrayObject* source, bool isMutable)
{
    auto* copy = new CFArrayObject(&source->callBacks, isMutable);
    for (const void* value : source->values)
        copy->append(value);
    return copy;
}

// The caller must have checked the range. The result counts from the start of the array, not from
// the range.
CFIndex firstIndexOf(const CFArrayObject* array, CFRange range, const void* value)
{
    for (CFIndex i = range.location; i < range.location + range.length; ++i) {
        if (array->equal(array->values[size_t(i)], value))
            return i;
    }
    return kCFNotFound;
}

}  // namespace
}  // namespace CF

// The callbacks are copied, so the caller's structure need not outlive the array. Null callbacks
// become an all-null structure: values are then stored as bare pointers, never retained or
// released, and compared by address.
CFArrayObject::CFArrayObject(const CFArrayCallBacks* valueCallBacks, bool mutableValues)
    : Object(&CF::kArrayClass), callBacks(valueCallBacks ? *valueCallBacks : CFArrayCallBacks{}),
      isMutable(mutableValues)
{
}

CFArrayObject::~CFArrayObject()
{
    for (const void* value : values)
        release(value);
}

// What the callback returns is what gets stored, and it may differ from the pointer passed in.
const void* CFArrayObject::retain(const void* value) const
{
    return callBacks.retain ? callBacks.retain(kCFAllocatorDefault, value) : value;
}

void CFArrayObject::release(const void* value) const
{
    if (callBacks.release)
        callBacks.release(kCFAllocatorDefault, value);
}

// Identical pointers are equal without asking the callback; without a callback only identity
// counts.
bool CFArrayObject::equal(const void* a, const void* b) const
{
    return callBacks.equal ? a == b || callBacks.equal(a, b) : a == b;
}

CFTypeID CFArrayGetTypeID(void)
{
    return CF::kArrayTypeId;
}

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues, const CFArrayCallBacks* callBacks)
{
    // A null `values` is accepted with a count of zero and gives an empty array.
    if (numValues < 0 || (!values && numValues > 0)) {
        CF::report("CFArrayCreate", "no values");
        return nullptr;
    }
    auto* array = new CFArrayObject(callBacks, false);
    for (CFIndex i = 0; i < numValues; ++i)
        array->append(values[i]);
    return array;
}

CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef array)
{
    auto* source = CF::as<CFArrayObject>(array, "CFArrayCreateCopy");
    if (!source)
        return nullptr;
    // An immutable source cannot change, so another reference to it serves as the copy. The caller
    // owns one reference to the result either way.
    if (!source->isMutable)
        return static_cast<CFArrayRef>(CFRetain(source));
    return CF::copyOf(source, false);
}

// The capacity argument is ignored; the vector grows as needed.
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks* callBacks)
{
    return new CFArrayObject(callBacks, true);
}

CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex, CFArrayRef array)
{
    auto* source = CF::as<CFArrayObject>(array, "CFArrayCreateMutableCopy");
    return source ? CF::copyOf(source, true) : nullptr;
}

CFIndex CFArrayGetCount(CFArrayRef array)
{
    auto* object = CF::as<CFArrayObject>(array, "CFArrayGetCount");
    return object ? CFIndex(object->values.size()) : 0;
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index)
{
    auto* object = CF::as<CFArrayObject>(array, "CFArrayGetValueAtIndex");
    if (!object || !CF::validIndex(index, CFIndex(object->values.size()), "CFArrayGetValueAtIndex"))
        return nullptr;
    // The value is not retained for the caller. Null can also be a stored value, so it does not by
    // itself prove that the index was wrong.
    return object->values[size_t(index)];
}

void CFArrayGetValues(CFArrayRef array, CFRange range, const void** values)
{
    auto* object = CF::as<CFArrayObject>(array, "CFArrayGetValues");
    if (!object || !values || !CF::validRange(object, range, "CFArrayGetValues"))
        return;
    for (CFIndex i = 0; i < range.length; ++i)
        values[i] = object->values[size_t(range.location + i)];
}

Boolean CFArrayContainsValue(CFArrayRef array, CFRange range, const void* value)
{
    return CFArrayGetFirstIndexOfValue(array, range, value) != kCFNotFound;
}

CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef array, CFRange range, const void* value)
{
    auto* object = CF::as<CFArrayObject>(array, "CFArrayGetFirstIndexOfValue");
    if (!object || !CF::validRange(object, range, "CFArrayGetFirstIndexOfValue"))
        return kCFNotFound;
    return CF::firstIndexOf(object, range, value);
}

void CFArrayApplyFunction(CFArrayRef array, CFRange range, CFArrayApplierFunction applier, void* context)
{
    auto* object = CF::as<CFArrayObject>(array, "CFArrayApplyFunction");
    if (!object || !applier || !CF::validRange(object, range, "CFArrayApplyFunction"))
        return;
    // The range is checked once, before the loop, so the applier must not remove values from this
    // array.
    for (CFIndex i = range.location; i < range.location + range.length; ++i)
        applier(object->values[size_t(i)], context);
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value)
{
    if (auto* object = CF::asMutableArray(array, "CFArrayAppendValue"))
        object->append(value);
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef array, CFIndex index, const void* value)
{
    auto* object = CF::asMutableArray(array, "CFArrayInsertValueAtIndex");
    if (!object || !CF::validIndex(index, CFIndex(object->values.size()) + 1, "CFArrayInsertValueAtIndex"))
        return;
    object->values.insert(object->values.begin() + index, object->retain(value));
}

void CFArraySetValueAtIndex(CFMutableArrayRef array, CFIndex index, const void* value)
{
    auto* object = CF::asMutableArray(array, "CFArraySetValueAtIndex");
    // Setting the index just past the end appends, as the platform allows.
    if (!object || !CF::validIndex(index, CFIndex(object->values.size()) + 1, "CFArraySetValueAtIndex"))
        return;
    // Retaining the new value before releasing the old one matters when both are the same object:
    // the other order could destroy it before it is stored again.
    const void* retained = object->retain(value);
    if (size_t(index) == object->values.size()) {
        object->values.push_back(retained);
        return;
    }
    object->release(object->values[size_t(index)]);
    object->values[size_t(index)] = retained;
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex index)
{
    auto* object = CF::asMutableArray(array, "CFArrayRemoveValueAtIndex");
    if (!object || !CF::validIndex(index, CFIndex(object->values.size()), "CFArrayRemoveValueAtIndex"))
        return;
    // The value leaves the vector before its release, since the release callback may run code that
    // looks at this array and must not find a dead pointer in it.
    const void* removed = object->values[size_t(index)];
    object->values.erase(object->values.begin() + index);
    object->release(removed);
}

void CFArrayRemoveAllValues(CFMutableArrayRef array)
{
    auto* object = CF::asMutableArray(array, "CFArrayRemoveAllValues");
    if (!object)
        return;
    // Swapping empties the array first, so release callbacks already see it without values.
    std::vector<const void*> removed;
    removed.swap(object->values);
    for (const void* value : removed)
        object->release(value);
}

void CFArrayAppendArray(CFMutableArrayRef array, CFArrayRef other, CFRange otherRange)
{
    auto* object = CF::asMutableArray(array, "CFArrayAppendArray");
    auto* source = CF::as<CFArrayObject>(other, "CFArrayAppendArray");
    if (!object || !source || !CF::validRange(source, otherRange, "CFArrayAppendArray"))
        return;
    // The pointers are copied out first because `other` may be this same array, whose vector can
    // reallocate while it grows. Appending all of (a, b) to itself gives (a, b, a, b).
    std::vector<const void*> appended(source->values.begin() + otherRange.location,
                                      source->values.begin() + otherRange.location + otherRange.length);
    for (const void* value : appended)
        object->append(value);
}
