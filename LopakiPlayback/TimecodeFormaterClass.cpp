// Shows a frame count as timecode in the window's text fields and reads a typed timecode back.
#include "TimecodeFormaterClass.h"

#include "UtilityClass.h"

#include <Foundation/NSValue.h>
#include <Machine/ClampedInteger.h>

#include <cstdlib>

namespace {

// A field that is not a number reads as 0; fields past the text read as 0 too.
int64_t fieldValue(const std::vector<std::string>& fields, size_t index)
{
    if (index >= fields.size())
        return 0;
    char* end = nullptr;
    long long value = std::strtoll(fields[index].c_str(), &end, 10);
    return end == fields[index].c_str() ? 0 : value;
}

std::vector<std::string> splitAtSeparators(const std::string& text)
{
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == ':' || c == ';')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

}  // namespace

NSString* TimecodeFormaterClass::stringForObjectValue(id object)
{
    auto* number = dynamic_cast<NSNumber*>(object);
    if (!number || !m_mainWindow)
        return nullptr;
    bool drop = false;
    Timecode t = UtilityClass::timecodeOfFrameCount(number->longLongValue(),
                                                    m_mainWindow->frameRate(), m_mainWindow->isDropFrame(), &drop);
    return NSString::stringWithFormat(drop ? "%02lld:%02lld:%02lld;%02lld" : "%02lld:%02lld:%02lld:%02lld",
                                      (long long)t.hours, (long long)t.minutes, (long long)t.seconds,
                                      (long long)t.frames);
}

bool TimecodeFormaterClass::getObjectValue(id* object, NSString* string, NSString**)
{
    if (!object)
        return true;
    std::vector<std::string> fields = splitAtSeparators(string ? string->utf8() : std::string());
    double rate = m_mainWindow ? m_mainWindow->frameRate() : 0;
    // Typed text may name any number: it is added up as reals, then read as the nearest frame count there is.
    double seconds =
        double(fieldValue(fields, 0)) * 3600 + double(fieldValue(fields, 1)) * 60 + double(fieldValue(fields, 2));
    double frames = seconds * rate + double(fieldValue(fields, 3));
    *object = NSNumber::numberWithLongLong(Machine::clampedInteger<int64_t>(frames));
    return true;
}
