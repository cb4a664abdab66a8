// The 24-byte preferences block the host stores for the player between runs.
#pragma once

#include <cstdint>

struct PlayerPreferences {
    uint32_t signature;
    uint32_t reserved;
    uint32_t version;
    uint8_t reportDropFrame;
    uint8_t postRollOnStop;
    uint8_t useSystemSound;
    uint8_t padding;
    uint32_t audioPostRoll;
    uint32_t audioPreRoll;
};
static_assert(sizeof(PlayerPreferences) == 24);

constexpr uint32_t kPreferencesSignature = ('V' << 24) | ('L' << 16) | ('N' << 8) | 'V';

PlayerPreferences defaultPreferences();
// Copies a valid block (signature, zero reserved word, version 1) into `into`; a null or invalid one changes nothing.
bool acceptPreferences(const void* block, PlayerPreferences& into);
