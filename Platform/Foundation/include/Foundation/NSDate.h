// Points in time on the machine clock, as CFAbsoluteTime (seconds since 2001).
#pragma once

#include <Foundation/NSObject.h>
#include <CoreFoundation/CFDate.h>

// Represents a point in time as a single count of seconds from the 2001 reference date, set at
// construction and changed by no method declared here. Intervals between dates are plain
// subtraction.
typedef double NSTimeInterval;

class NSDate : public NSObject {
public:
    explicit NSDate(CFAbsoluteTime at) : m_at(at) {}

    static NSDate* date();
    static NSDate* dateWithTimeIntervalSinceNow(NSTimeInterval seconds);
    static NSDate* dateWithTimeIntervalSinceReferenceDate(NSTimeInterval seconds);
    static NSDate* dateWithTimeIntervalSince1970(NSTimeInterval seconds);
    static NSDate* distantFuture();
    static NSDate* distantPast();
    static NSDate* fromCF(CFDateRef date);

    NSTimeInterval timeIntervalSinceReferenceDate() const { return m_at; }
    // Moves the origin back from 2001 to 1970, so the reference date itself gives 978307200.
    NSTimeInterval timeIntervalSince1970() const { return m_at + kCFAbsoluteTimeIntervalSince1970; }
    NSTimeInterval timeIntervalSinceNow() const;
    // Positive when this date is the later one; `other` is dereferenced and must not be null.
    NSTimeInterval timeIntervalSinceDate(const NSDate* other) const { return m_at - other->m_at; }
    NSDate* dateByAddingTimeInterval(NSTimeInterval seconds) const;

    NSString* description() const override;
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    CFTypeRef copyPropertyList() const override;

private:
    CFAbsoluteTime m_at;
};
