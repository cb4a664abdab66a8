// Tests run with the application's bundle as the main bundle, for its images and texts.
#pragma once

#include <CoreFoundation/HL40Bundle.h>

inline void usePlayerBundle()
{
    HL40BundleSetMainBundlePath(HL40_PLAYER_BUNDLE);
}
