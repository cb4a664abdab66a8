// Ordered collections of values, immutable and mutable, with per-array callbacks for their values.
#pragma once

#include <CoreFoundation/CFBase.h>

// Declares a C interface to ordered collections. The callback table given at creation governs how
// an array holds, releases, describes and compares its values. Reads take the const reference and
// edits the non-const one, which converts implicitly to const and so serves for both.
CF_EXTERN_C_BEGIN

typedef const void* (*CFArrayRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFArrayReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFArrayCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFArrayEqualCallBack)(const void* a, const void* b);
typedef struct {
    CFIndex version;
    // Returns a pointer because the array stores the result, which may differ from the value
    // passed in, such as a copy.
    CFArrayRetainCallBack retain;
    CFArrayReleaseCallBack release;
    CFArrayCopyDescriptionCallBack copyDescription;
    CFArrayEqualCallBack equal;
} CFArrayCallBacks;

// CF objects: retained, compared with CFEqual. NULL callbacks: plain pointers compared by address.
extern const CFArrayCallBacks kCFTypeArrayCallBacks;

typedef void (*CFArrayApplierFunction)(const void* value, void* context);

typedef const struct CFArrayObject* CFArrayRef;
typedef struct CFArrayObject* CFMutableArrayRef;

CFTypeID CFArrayGetTypeID(void);
// The caller owns the result and balances it with CFRelease.
CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks);
CFArrayRef CFArrayCreateCopy(CFAllocatorRef allocator, CFArrayRef array);
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef allocator, CFIndex capacity, const CFArrayCallBacks* callBacks);
CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity, CFArrayRef array);

// Indexes and ranges outside the array are reported on standard error and change nothing (NULL for a read).
CFIndex CFArrayGetCount(CFArrayRef array);
// The value is borrowed: retain it before an edit or release of the array that could drop it.
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);
// The buffer needs room for range.length pointers; a range of {2, 3} fills it from indexes 2, 3
// and 4.
void CFArrayGetValues(CFArrayRef array, CFRange range, const void** values);
Boolean CFArrayContainsValue(CFArrayRef array, CFRange range, const void* value);
// Gives kCFNotFound (-1) without a match, so test it before using it as an index.
CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef array, CFRange range, const void* value);
void CFArrayApplyFunction(CFArrayRef array, CFRange range, CFArrayApplierFunction applier, void* context);

void CFArrayAppendValue(CFMutableArrayRef array, const void* value);
void CFArrayInsertValueAtIndex(CFMutableArrayRef array, CFIndex index, const void* value);
void CFArraySetValueAtIndex(CFMutableArrayRef array, CFIndex index, const void* value);
void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex index);
void CFArrayRemoveAllValues(CFMutableArrayRef array);
// The range counts positions in `other`, not in the array being extended.
void CFArrayAppendArray(CFMutableArrayRef array, CFArrayRef other, CFRange otherRange);

CF_EXTERN_C_END
