// Start-up in the agent's fixed order, then the wait for user-settings services on the current run loop.
#include "Agent.h"

#include "BoardReplay.h"
#include "CMonitorCalibrationUtility.h"
#include "PremiereReset.h"
#include "StopSignalSource.h"

#include "VlnDeviceFinder.h"

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOKitLib.h>

#include <cstdio>

namespace {

void loadCalibration()
{
    CMonitorCalibrationUtility loader;
    loader.LoadMonitorCalibration();
}

}  // namespace

int RunAgent()
{
    // The cache edit and the calibration run once, before the wait, so neither is repeated for
    // boxes that appear later.
    PremiereReset::writeToPlistAdobe();
    loadCalibration();

    CFRunLoopRef loop = CFRunLoopGetCurrent();
    StopSignalSource stopSignals(loop);
    // A failed install is only reported; the agent still goes on to replay settings and wait.
    if (!stopSignals.installed())
        std::fprintf(stderr, "com.velnor.kdt.agent: Cannot install the SIGTERM handler!\n");

    IONotificationPortRef port = IONotificationPortCreate(kIOMasterPortDefault);
    CFRunLoopSourceRef portSource = IONotificationPortGetRunLoopSource(port);
    CFRunLoopAddSource(loop, portSource, kCFRunLoopDefaultMode);
    io_iterator_t iterator = IO_OBJECT_NULL;
    IOServiceAddMatchingNotification(port, kIOPublishNotification, IOServiceMatching(g_userSettingsDeviceName),
                                     DeviceStarted, nullptr, &iterator);
    // The boxes already present sit in this iterator, and the notification is armed only once it
    // has been drained; without this call they would be passed over and no later box reported.
    DeviceStarted(nullptr, iterator);

    CFRunLoopRun();

    // The source belongs to the port, so it leaves the loop before the port is destroyed and has
    // no release of its own.
    CFRunLoopRemoveSource(loop, portSource, kCFRunLoopDefaultMode);
    IOObjectRelease(iterator);
    IONotificationPortDestroy(port);
    return 0;
}
