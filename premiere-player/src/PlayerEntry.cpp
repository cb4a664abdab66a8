// The plug-in's one export: the host's selectors, each in its own autorelease pool.
#include "PlayerGlobals.h"
#include "PlayerInstance.h"
#include "VelnorSDKSuite.h"

#include <PremiereHost/PlayerInterface.h>

#include <Foundation/NSAutoreleasePool.h>

#include <cstring>

namespace {

// Copied with its terminating zero, so the record's identity field must hold 37 bytes.
const char kIdentity[] = "AE5F2802-8ABD-4A51-AF9D-AFA287DE07F2";

const PlayerBasicSuite* g_startupBasicSuite = nullptr;
bool g_startupSuitesHeld = false;

void releaseStartupSuites()
{
    // The flag makes a second release harmless and protects against using the basic suite pointer
    // before startup has set it.
    if (!g_startupSuitesHeld)
        return;
    g_startupBasicSuite->releaseSuite(kPlayerPPixSuite, kPlayerPPixSuiteVersion);
    g_startupBasicSuite->releaseSuite(kPlayerImageProcessingSuite, kPlayerImageProcessingSuiteVersion);
    g_startupSuitesHeld = false;
}

void shutDown()
{
    // The wrapper was built on the two suite pointers, so it is deleted before those suites are
    // released.
    delete g_velnorSuite;
    g_velnorSuite = nullptr;
    releaseStartupSuites();
}

int32_t startUp(PlayerStandardParms* stdParms, PlayerStartupRecord* record)
{
    if (!record || !stdParms || !stdParms->utilities)
        return kPlayerFailure;
    memcpy(record->identity, kIdentity, sizeof kIdentity);
    g_preferences = defaultPreferences();
    // A repeated startup first drops the wrapper and suites of the previous one, which would
    // otherwise leak.
    shutDown();
    const PlayerBasicSuite* basic = stdParms->utilities->getBasicSuite();
    const void* ppix = nullptr;
    const void* imageProc = nullptr;
    if (!basic || basic->acquireSuite(kPlayerPPixSuite, kPlayerPPixSuiteVersion, &ppix) != kPlayerHostOK)
        return kPlayerFailure;
    if (basic->acquireSuite(kPlayerImageProcessingSuite, kPlayerImageProcessingSuiteVersion, &imageProc) != kPlayerHostOK) {
        // Nothing is recorded as held yet, so the first suite must be given back here by hand.
        basic->releaseSuite(kPlayerPPixSuite, kPlayerPPixSuiteVersion);
        return kPlayerFailure;
    }
    g_startupBasicSuite = basic;
    g_startupSuitesHeld = true;
    g_velnorSuite = new VelnorSDKSuite(static_cast<const PlayerPPixSuite*>(ppix),
                                       static_cast<const PlayerImageProcessingSuite*>(imageProc));
    // Without hardware the startup fails, but the wrapper and suites stay held until shutdown or
    // the next startup.
    return g_velnorSuite->isHardwarePresent() ? kPlayerSuccess : kPlayerFailure;
}

void pluginInfo(PlayerInfoRecord* record, intptr_t index, int32_t& result)
{
    record->words[1] = 0;
    record->words[3] = 4;
    record->words[2] = 0x4D504749;  // 'MPGI'
    record->words[6] = 1100;
    // The words above are filled for any index; the remaining ones only for index 0, the single
    // entry offered.
    if (index != 0) {
        result = kPlayerInfoIndexNotZero;
        return;
    }
    record->words[0] = 0x4D504547;  // 'MPEG'
    record->words[4] = 1;
    record->words[5] = 0x29F080;
    result = kPlayerSuccess;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t xPlayEntry(int32_t selector, PlayerStandardParms* stdParms,
                                                                     void* privateData, intptr_t param)
{
    NSAutoreleasePool pool;
    switch (selector) {
    case kPlayerSelectorStartup:
        return startUp(stdParms, static_cast<PlayerStartupRecord*>(privateData));
    case kPlayerSelectorShutdown:
        shutDown();
        return kPlayerSuccess;
    case kPlayerSelectorPluginInfo: {
        // Stays a failure when the host passes no record to fill.
        int32_t result = kPlayerFailure;
        if (privateData)
            pluginInfo(static_cast<PlayerInfoRecord*>(privateData), param, result);
        return result;
    }
    case kPlayerSelectorNewInstance:
        // Here privateData is the place to store the new instance and param is the creation
        // record. For the selectors that reach dispatch, privateData is the instance itself.
        return PlayerInstance::create(stdParms, static_cast<void**>(privateData),
                                      reinterpret_cast<const PlayerCreationRecord*>(param));
    case kPlayerSelectorDispose:
        PlayerInstance::dispose(static_cast<PlayerInstance*>(privateData));
        return kPlayerSuccess;
    case kPlayerSelectorSetPreferences:
        acceptPreferences(reinterpret_cast<const void*>(param), g_preferences);
        return kPlayerSuccess;
    default:
        break;
    }
    // Runs before the cast pointer is used, and a nonzero answer goes back to the host unchanged.
    if (int32_t refused = PlayerInstance::refusal(selector, privateData, param))
        return refused;
    return static_cast<PlayerInstance*>(privateData)->dispatch(selector, param);
}
