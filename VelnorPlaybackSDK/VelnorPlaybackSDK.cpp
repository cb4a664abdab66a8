// The playback SDK's exported functions: each forwards to the process's one SDK object, false while it is closed.
#include "VelnorPlaybackSDK.h"

#include "VelnorSDK.h"

#include <new>

namespace {

// Keeps one heap-allocated VelnorSDK behind plain C functions. An open creates it or reuses the
// one already there, the other calls test the pointer and forward to it, and a close deletes it;
// outside that span they answer false, or null for the two strings. The pointer and the audio flag
// have no lock, so opening and closing must not overlap other calls.
VelnorSDK* g_VelnorSDKObject = nullptr;
// Set while the SDK is open without the audio exclusive access.
bool g_hasAudio = false;

// True also when the object already exists: opens are not counted, and one close ends them all.
// The constructor fails by throwing an int; that and a failed allocation become false here, so
// neither leaves through the C functions.
bool createObject()
{
    if (g_VelnorSDKObject)
        return true;
    try {
        // A throw skips the assignment, so the pointer stays null and a later open can try again.
        g_VelnorSDKObject = new VelnorSDK;
    } catch (int) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The destructor joins the notification thread, so this must not run inside an SDK callback, which
// is called on that very thread.
void deleteObject()
{
    delete g_VelnorSDKObject;
    g_VelnorSDKObject = nullptr;
}

}  // namespace

bool openVelnorSDK()
{
    if (!createObject())
        return false;
    // A refusal comes only after three asks and their pauses, about 1.5 seconds.
    if (!g_VelnorSDKObject->takeAudioExclusiveAccess()) {
        deleteObject();
        return false;
    }
    g_hasAudio = false;
    return true;
}

bool openVelnorSDKWithoutAudio()
{
    if (!createObject())
        return false;
    g_hasAudio = true;
    return true;
}

bool closeVelnorSDK()
{
    if (!g_VelnorSDKObject)
        return false;
    deleteObject();
    return true;
}

bool getClockTickVelnorSDK(uint64_t* tick, uint32_t* ticksPerFrame)
{
    return g_VelnorSDKObject && g_VelnorSDKObject->getClockTick(tick, ticksPerFrame);
}

// Without the audio access a play that asks for audio is refused whole, before the driver sees it:
// (tick, true, true) answers false, (tick, true, false) goes through.
bool playAtVelnorSDK(uint64_t tick, bool playVideo, bool playAudio)
{
    if (!g_VelnorSDKObject || (playAudio && g_hasAudio))
        return false;
    return g_VelnorSDKObject->playAt(tick, playVideo, playAudio);
}

bool stopVelnorSDK()
{
    return g_VelnorSDKObject && g_VelnorSDKObject->stop();
}

// While the SDK is closed `starving` is not written and keeps the caller's earlier value.
bool addVideoFrameVelnorSDK(uint8_t* data, int width, int height, int rowBytes, bool* starving)
{
    return g_VelnorSDKObject && g_VelnorSDKObject->addVideoFrame(data, width, height, rowBytes, starving);
}

bool addAudioSamplesVelnorSDK(uint8_t* data, int sampleFrames, bool* starving)
{
    return g_VelnorSDKObject && g_VelnorSDKObject->addAudioSamples(data, sampleFrames, starving);
}

bool getMaxNumberOfVideoFramesVelnorSDK(uint32_t* out)
{
    return g_VelnorSDKObject && g_VelnorSDKObject->getMaxNumberOfVideoFrames(out);
}

bool getMaxNumberOfAudioSamplesVelnorSDK(uint32_t* out)
{
    return g_VelnorSDKObject && g_VelnorSDKObject->getMaxNumberOfAudioSamples(out);
}

bool getNumberOfAudioChannels(uint32_t* out)
{
    return g_VelnorSDKObject && g_VelnorSDKObject->getNumberOfAudioChannels(out);
}

bool getNumberOfQueuedVideoFramesVelnorSDK(uint32_t* out)
{
    return g_VelnorSDKObject && g_VelnorSDKObject->getNumberOfQueuedVideoFrames(out);
}

bool getNumberOfQueuedAudioSamplesVelnorSDK(uint32_t* out)
{
    return g_VelnorSDKObject && g_VelnorSDKObject->getNumberOfQueuedAudioSamples(out);
}

// The string belongs to the SDK object: the pointer is invalid after a close, so a caller that
// needs it longer must copy it.
const char* getProductNameVelnorSDK()
{
    return g_VelnorSDKObject ? g_VelnorSDKObject->getProductName() : nullptr;
}

const char* getSoftwareVersionVelnorSDK()
{
    return g_VelnorSDKObject ? g_VelnorSDKObject->getSoftwareVersion() : nullptr;
}

bool getNumberOfDisplayModesVelnorSDK(uint32_t* out)
{
    return g_VelnorSDKObject && g_VelnorSDKObject->getNumberOfDisplayModes(out);
}

bool getDisplayModeVelnorSDK(uint32_t index, SDisplayModeVelnorSDK* mode)
{
    return g_VelnorSDKObject && g_VelnorSDKObject->getDisplayMode(index, mode);
}

bool setDisplayModeVelnorSDK(uint32_t index)
{
    return g_VelnorSDKObject && g_VelnorSDKObject->setDisplayMode(index);
}

// Registrations live in the SDK object, so they end with a close and must be made again after the
// next open.
bool registerForAudioCompletionVelnorSDK(SDKNotificationCallback callback, void* context)
{
    return g_VelnorSDKObject && g_VelnorSDKObject->registerForAudioCompletionVelnorSDK(callback, context);
}

bool registerForVideoCompletionVelnorSDK(SDKNotificationCallback callback, void* context)
{
    return g_VelnorSDKObject && g_VelnorSDKObject->registerForVideoCompletionVelnorSDK(callback, context);
}

bool registerForFrameClockVelnorSDK(SDKNotificationCallback callback, void* context)
{
    return g_VelnorSDKObject && g_VelnorSDKObject->registerForFrameClockVelnorSDK(callback, context);
}
