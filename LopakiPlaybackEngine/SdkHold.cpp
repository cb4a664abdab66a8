/*
 * Counts the holds on the SDK under two locks: s_openLock spans a whole opening or closing,
 * s_mutex just the count and the holder. Where both are needed s_openLock comes first, so
 * dispatch, which takes s_mutex alone, does not wait for a slow opening.
 */
#include "SdkHold.h"

#include "VelnorPlaybackSDK.h"

#include <Foundation/NSThread.h>

std::mutex SdkHold::s_openLock;
std::mutex SdkHold::s_mutex;
int SdkHold::s_holds = 0;
const void* SdkHold::s_holder = nullptr;

bool SdkHold::acquire(int attempts)
{
    std::lock_guard<std::mutex> opening(s_openLock);
    if (holds() == 0) {
        bool opened = false;
        for (int attempt = 0; attempt < attempts && !opened; ++attempt) {
            opened = openVelnorSDK();
            if (!opened)
                NSThread::sleepForTimeInterval(0.5);
        }
        if (!opened)
            return false;
    }
    // Counted after the opening succeeded, so a failed acquire must not be paired with a release.
    std::lock_guard<std::mutex> lock(s_mutex);
    s_holds++;
    return true;
}

// The SDK is closed outside s_mutex: closing waits for the SDK's notification thread, which may be waiting for
// s_mutex in dispatch.
void SdkHold::release()
{
    std::lock_guard<std::mutex> opening(s_openLock);
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        // With two holds the first release leaves 1 and returns, the second reaches 0 and closes.
        if (s_holds == 0 || --s_holds > 0)
            return;
        s_holder = nullptr;
    }
    closeVelnorSDK();
}

int SdkHold::holds()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_holds;
}

const void* SdkHold::holder()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_holder;
}

void SdkHold::setHolder(const void* engine)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_holder = engine;
}

void SdkHold::resign(const void* engine)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_holder == engine)
        s_holder = nullptr;
}
