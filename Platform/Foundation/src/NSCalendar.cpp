// The Gregorian calendar through the C library's local time.
#include <Foundation/NSCalendar.h>

#include <Foundation/NSDate.h>
#include <Foundation/NSString.h>

#include <cmath>
#include <ctime>

// Converts between dates and calendar fields with localtime_r and mktime, so all fields are in the
// machine's local time zone. The calendar object keeps no state of its own here; both conversions
// pass through a struct tm, whose offsets are added on the way out and taken off on the way in.
NSString* const NSCalendarIdentifierGregorian = NSSTR("gregorian");

// Any identifier other than "gregorian", nil included, gives nil.
NSCalendar* NSCalendar::calendarWithIdentifier(NSString* identifier)
{
    return identifier && identifier->isEqualToString(NSCalendarIdentifierGregorian) ? NSAutoreleased<NSCalendar>()
                                                                                      : nullptr;
}

NSCalendar* NSCalendar::currentCalendar()
{
    return NSAutoreleased<NSCalendar>();
}

NSDateComponents* NSCalendar::components(NSCalendarUnit units, const NSDate* date) const
{
    auto* parts = NSAutoreleased<NSDateComponents>();
    if (!date)
        return parts;
    // Floor, not truncation, keeps times before 1970 in the right second: -0.5 becomes -1, not 0.
    auto seconds = time_t(std::floor(date->timeIntervalSince1970()));
    tm local{};
    if (!localtime_r(&seconds, &local))
        return parts;
    // Fields that weren't asked for keep the value NSDateComponents gave them.
    auto take = [units](NSCalendarUnit unit, NSInteger value, NSInteger& field) {
        if (units & unit)
            field = value;
    };
    // struct tm counts years from 1900, and months and weekdays from 0: tm_year 124 is 2024, and
    // Sunday becomes weekday 1.
    take(NSCalendarUnitYear, local.tm_year + 1900, parts->year);
    take(NSCalendarUnitMonth, local.tm_mon + 1, parts->month);
    take(NSCalendarUnitDay, local.tm_mday, parts->day);
    take(NSCalendarUnitHour, local.tm_hour, parts->hour);
    take(NSCalendarUnitMinute, local.tm_min, parts->minute);
    take(NSCalendarUnitSecond, local.tm_sec, parts->second);
    take(NSCalendarUnitWeekday, local.tm_wday + 1, parts->weekday);
    return parts;
}

NSDate* NSCalendar::dateFromComponents(const NSDateComponents* components) const
{
    if (!components)
        return nullptr;
    // Missing fields fall back to the start of their range: a year alone means 1 January at
    // midnight. The weekday is not consulted.
    auto valueOr = [](NSInteger value, NSInteger fallback) {
        return value == NSDateComponentUndefined ? fallback : value;
    };
    tm local{};
    local.tm_year = int(valueOr(components->year, 1) - 1900);
    local.tm_mon = int(valueOr(components->month, 1) - 1);
    local.tm_mday = int(valueOr(components->day, 1));
    local.tm_hour = int(valueOr(components->hour, 0));
    local.tm_min = int(valueOr(components->minute, 0));
    local.tm_sec = int(valueOr(components->second, 0));
    // A negative value lets mktime work out whether daylight saving time applies. mktime also
    // normalizes fields out of range, so month 13 of 2024 becomes January 2025.
    local.tm_isdst = -1;
    time_t seconds = mktime(&local);
    if (seconds == time_t(-1) && local.tm_year != 69)
        return nullptr;
    return NSDate::dateWithTimeIntervalSince1970(double(seconds));
}
