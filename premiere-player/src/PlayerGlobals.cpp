/*
 * Defines the preferences, SDK wrapper and step target that instances share.
 */
#include "PlayerGlobals.h"

PlayerPreferences g_preferences = defaultPreferences();
VelnorSDKSuite* g_velnorSuite = nullptr;
int64_t lastStepAsked = 0;
