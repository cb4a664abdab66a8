// Picks the carried image that replaces a flash image, by firmware identifier.
#pragma once

#include "CChipManager.h"

#include <memory>

class CChipFactory {
public:
    // Identifier 1: the Dravo image; 3: the Orvid image; anything else: none.
    static std::unique_ptr<CChipManager> GetChipManagerFor(CCallbackForUI& callback, CDriverCommunicator& communicator,
                                                           const CChipManager::Information& information,
                                                           uint64_t flashSize);
};
