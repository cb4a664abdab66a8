// CFDate and the UTC calendar arithmetic behind its text forms.
#include "Date.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace CF {

namespace {

// Holds a moment as seconds from the reference date and turns it into calendar text and back.
// iso8601 splits the time into whole days and a second of the day, then civilFromDays finds the
// date; parseIso8601 goes the other way through daysFromCivil. describeDate edits the text iso8601
// returns by position, so the two must change together.
constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (the usual era-based arithmetic).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day last: January and February belong to
    // the year before. For 1970-01-01 that gives year 1969, era 4, yoe 369, doy 306 and doe
    // 135080, and 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    auto yoe = unsigned(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    auto doe = unsigned(z - era * 146097);
    // Takes the leap days out before dividing by 365. Day 0 has doe 135080, so (135080 - 92 + 3 -
    // 0) / 365 gives yoe 369; doy 306 then leads to mp 10, which is January 1, and the last step
    // moves 1969 on to 1970.
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = int64_t(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool equalDates(CFTypeRef a, CFTypeRef b)
{
    return static_cast<const CFDateObject*>(a)->at == static_cast<const CFDateObject*>(b)->at;
}

CFHashCode hashDate(CFTypeRef object)
{
    // Drops the fraction, so times within the same second may collide, while equal times still
    // hash alike.
    return CFHashCode(static_cast<int64_t>(static_cast<const CFDateObject*>(object)->at));
}

std::string describeDate(CFTypeRef object)
{
    std::string text = iso8601(static_cast<const CFDateObject*>(object)->at);
    // Position 10 is the T, because iso8601 keeps years to four digits. "2001-01-01T00:00:00Z"
    // ends up as "2001-01-01 00:00:00 +0000".
    text[10] = ' ';
    text.back() = ' ';
    return text + "+0000";
}

constexpr TypeClass kDateClass{kDateTypeId, deleteAs<CFDateObject>, equalDates, hashDate, describeDate};

}  // namespace

std::string iso8601(CFAbsoluteTime time)
{
    // The text form has four-digit years: times beyond them (possible in binary documents) are clamped to the
    // first or last second it can hold, and a time that is not a number becomes the reference date.
    static const double kFirst = double(daysFromCivil(1, 1, 1) * kSecondsPerDay);
    static const double kLast = double(daysFromCivil(9999, 12, 31) * kSecondsPerDay + kSecondsPerDay - 1);
    double unixTime = std::isnan(time) ? kCFAbsoluteTimeIntervalSince1970 : time + kCFAbsoluteTimeIntervalSince1970;
    // Clamping comes before the cast, since an infinite or huge double has no int64_t value.
    auto seconds = static_cast<int64_t>(std::floor(std::clamp(unixTime, kFirst, kLast)));
    // Rounds down for times before 1970, where plain division would round towards zero: second -1
    // gives day -1 and ofDay 86399, or 23:59:59.
    int64_t days = seconds >= 0 ? seconds / kSecondsPerDay : (seconds - kSecondsPerDay + 1) / kSecondsPerDay;
    int64_t ofDay = seconds - days * kSecondsPerDay;
    int64_t year;
    unsigned month, day;
    civilFromDays(days, year, month, day);
    char text[96];
    std::snprintf(text, sizeof(text), "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(year), month,
                  day, static_cast<long long>(ofDay / 3600), static_cast<long long>(ofDay / 60 % 60),
                  static_cast<long long>(ofDay % 60));
    return text;
}

bool parseIso8601(std::string_view text, CFAbsoluteTime& time)
{
    // The %n count is stored just when the closing Z has matched. Starting from 0, it differs from
    // the text's length if the Z is missing or more text follows.
    int year, month, day, hour, minute, second, consumed = 0;
    std::string copy(text);
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &year, &month, &day, &hour, &minute, &second,
                    &consumed) != 6 ||
        size_t(consumed) != copy.size())
        return false;
    // Second 60 is let through for leap seconds; 23:59:60 comes out as midnight of the next day.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || hour < 0 ||
        minute < 0 || second < 0)
        return false;
    int64_t days = daysFromCivil(year, unsigned(month), unsigned(day));
    time = double(days * kSecondsPerDay + hour * 3600 + minute * 60 + second) - kCFAbsoluteTimeIntervalSince1970;
    return true;
}

}  // namespace CF

CFDateObject::CFDateObject(CFAbsoluteTime time) : Object(&CF::kDateClass), at(time) {}

CFTypeID CFDateGetTypeID(void)
{
    return CF::kDateTypeId;
}

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at)
{
    return new CFDateObject(at);
}

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date)
{
    auto* object = CF::as<CFDateObject>(date, "CFDateGetAbsoluteTime");
    return object ? object->at : 0.0;
}
