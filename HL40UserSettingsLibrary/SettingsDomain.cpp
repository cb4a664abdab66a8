// Builds a box's settings domain name from its product name and edition flags.
#include "SettingsDomain.h"

CFStringRef copySettingsDomainName(CFStringRef productName, bool isRackUnit, bool isLightEdition)
{
    CFStringRef domain =
        CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("com.velnor.kdt.%@"), productName);
    if (!domain || (!isRackUnit && !isLightEdition))
        return domain;
    // The rack unit wins when a box reports both.
    CFStringRef edition =
        CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, isRackUnit ? CFSTR("%@ WX") : CFSTR("%@ QE"), domain);
    CFRelease(domain);
    return edition;
}
