#include "PlayerPreferences.h"

#include <cstring>

PlayerPreferences defaultPreferences()
{
    return PlayerPreferences{kPreferencesSignature, 0, 1, 1, 0, 0, 0, 0, 0};
}

bool acceptPreferences(const void* block, PlayerPreferences& into)
{
    if (!block)
        return false;
    PlayerPreferences candidate;
    memcpy(&candidate, block, sizeof candidate);
    // The signature and the reserved word are compared as one 64-bit value.
    if (candidate.signature != kPreferencesSignature || candidate.reserved != 0 || candidate.version != 1)
        return false;
    into = candidate;
    return true;
}
