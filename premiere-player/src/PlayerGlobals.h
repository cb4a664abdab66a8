// What all instances of the loaded plug-in share.
#pragma once

#include "PlayerPreferences.h"

#include <cstdint>

class VelnorSDKSuite;

extern PlayerPreferences g_preferences;
extern VelnorSDKSuite* g_velnorSuite;
extern int64_t lastStepAsked;
