// The Gregorian calendar in the default time zone: a date's year, month, day and time of day, and back.
#pragma once

#include <Foundation/NSObject.h>

class NSDate;

typedef NSUInteger NSCalendarUnit;
enum : NSUInteger {
    NSCalendarUnitYear = 1 << 2,
    NSCalendarUnitMonth = 1 << 3,
    NSCalendarUnitDay = 1 << 4,
    NSCalendarUnitHour = 1 << 5,
    NSCalendarUnitMinute = 1 << 6,
    NSCalendarUnitSecond = 1 << 7,
    NSCalendarUnitWeekday = 1 << 9,
};

extern NSString* const NSCalendarIdentifierGregorian;
enum : NSInteger { NSDateComponentUndefined = 0x7fffffffffffffffL };

class NSDateComponents : public NSObject {
public:
    // Units that were not asked for are NSDateComponentUndefined.
    NSInteger year = NSDateComponentUndefined;
    NSInteger month = NSDateComponentUndefined;
    NSInteger day = NSDateComponentUndefined;
    NSInteger hour = NSDateComponentUndefined;
    NSInteger minute = NSDateComponentUndefined;
    NSInteger second = NSDateComponentUndefined;
    NSInteger weekday = NSDateComponentUndefined;  // 1 is Sunday
};

class NSCalendar : public NSObject {
public:
    // Only the Gregorian calendar exists: nil for another identifier.
    static NSCalendar* calendarWithIdentifier(NSString* identifier);
    static NSCalendar* currentCalendar();

    NSDateComponents* components(NSCalendarUnit units, const NSDate* date) const;
    // Missing components count from 1 January 1 at midnight; nil for a date the system cannot represent.
    NSDate* dateFromComponents(const NSDateComponents* components) const;
};
