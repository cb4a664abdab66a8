// Dates on the machine clock.
#include <Foundation/NSDate.h>

#include <Foundation/NSString.h>

#include <functional>

// Keeps a date as one number, m_at, in CFAbsoluteTime: seconds since the start of 2001 in UTC,
// negative before it. The factories convert their argument to that scale and return new
// autoreleased objects, and the other methods work on the number directly.
NSDate* NSDate::date()
{
    return NSAutoreleased<NSDate>(CFAbsoluteTimeGetCurrent());
}

NSDate* NSDate::dateWithTimeIntervalSinceNow(NSTimeInterval seconds)
{
    return NSAutoreleased<NSDate>(CFAbsoluteTimeGetCurrent() + seconds);
}

NSDate* NSDate::dateWithTimeIntervalSinceReferenceDate(NSTimeInterval seconds)
{
    return NSAutoreleased<NSDate>(seconds);
}

// Shifts from the 1970 epoch to the 2001 one: 978307200 seconds since 1970 become 0.
NSDate* NSDate::dateWithTimeIntervalSince1970(NSTimeInterval seconds)
{
    return NSAutoreleased<NSDate>(seconds - kCFAbsoluteTimeIntervalSince1970);
}

NSDate* NSDate::distantFuture()
{
    return NSAutoreleased<NSDate>(63113904000.0);
}

NSDate* NSDate::distantPast()
{
    return NSAutoreleased<NSDate>(-63114076800.0);
}

NSDate* NSDate::fromCF(CFDateRef date)
{
    return date ? NSAutoreleased<NSDate>(CFDateGetAbsoluteTime(date)) : nullptr;
}

// Positive for a date in the future. The clock is read on each call, so the result shrinks as time
// passes.
NSTimeInterval NSDate::timeIntervalSinceNow() const
{
    return m_at - CFAbsoluteTimeGetCurrent();
}

NSDate* NSDate::dateByAddingTimeInterval(NSTimeInterval seconds) const
{
    return NSAutoreleased<NSDate>(m_at + seconds);
}

// Borrows CF's text for the date through a temporary CFDate; both CF objects are owned here and
// released.
NSString* NSDate::description() const
{
    CFDateRef date = CFDateCreate(nullptr, m_at);
    CFStringRef text = CFCopyDescription(date);
    NSString* result = NSString::fromCF(text);
    CFRelease(text);
    CFRelease(date);
    return result;
}

// Compares exactly, so dates a fraction of a second apart are different.
bool NSDate::isEqual(const NSObject* other) const
{
    auto* date = dynamic_cast<const NSDate*>(other);
    return date && date->m_at == m_at;
}

// Uses the same number as isEqual, so equal dates hash alike.
NSUInteger NSDate::hash() const
{
    return NSUInteger(std::hash<double>()(m_at));
}

CFTypeRef NSDate::copyPropertyList() const
{
    return CFDateCreate(nullptr, m_at);
}
