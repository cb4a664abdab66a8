// The name of a box's settings domain: one per product and edition.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

// "com.velnor.kdt.<product>", then " WX" for the rack-unit edition, else " QE" for the light edition. The caller
// releases the name.
CFStringRef copySettingsDomainName(CFStringRef productName, bool isRackUnit, bool isLightEdition);
