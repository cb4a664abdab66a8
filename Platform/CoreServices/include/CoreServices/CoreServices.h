// CoreServices: the Apple Event Manager.
#pragma once

#include <CoreServices/AppleEvents.h>
