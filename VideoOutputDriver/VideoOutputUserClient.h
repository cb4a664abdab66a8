// The door from user space into the video output driver: 17 selectors for the playback SDK and the QuickTime
// transfer codec.
#pragma once

#include <IOKit/IOUserClient.h>

#include "VideoOutputDriver.h"

#include <array>

// Takes the calls that one open connection makes from a program into the video output driver. A
// call enters at externalMethod with a selector number, and the static table holds one dispatch
// entry for each selector. The handlers are static so that they fit the table's plain function
// pointers, which is why the object they work on comes in as their first argument. Video and audio
// ownership are tracked apart, each with its own flag and check, and these flags belong to the
// connection, not to the driver.
class com_velnor_kdt_VideoOutputUserClient : public IOUserClient {
    OSDeclareDefaultStructors(com_velnor_kdt_VideoOutputUserClient)

public:
    bool initWithTask(task_t owningTask, void* securityID, UInt32 type, OSDictionary* properties) override;
    bool start(IOService* provider) override;
    void stop(IOService* provider) override;
    // The class leaves clientDied alone, and IOKit's default for it calls clientClose, so a
    // program that dies with its connection open comes through here too.
    IOReturn clientClose() override;
    IOReturn externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                            IOExternalMethodDispatch* dispatch, OSObject* target, void* reference) override;

private:
    // The driver's box was pulled out (the driver is terminating).
    bool boxIsGone() const;

    using Method = IOReturn (*)(OSObject* target, void* reference, IOExternalMethodArguments* arguments);

    // The handlers are declared in selector order, from 0 for the mode count to 16 for audio
    // access.
    static IOReturn getBufferVideoModeCountDispatch(OSObject*, void*, IOExternalMethodArguments* arguments);
    static IOReturn getBufferVideoModeInfoDispatch(OSObject*, void*, IOExternalMethodArguments* arguments);
    static IOReturn setBufferVideoModeDispatch(OSObject*, void*, IOExternalMethodArguments* arguments);
    static IOReturn prepareBufferDispatch(OSObject*, void*, IOExternalMethodArguments* arguments);
    static IOReturn playBufferDispatch(OSObject*, void*, IOExternalMethodArguments* arguments);
    static IOReturn releaseBufferDispatch(OSObject*, void*, IOExternalMethodArguments* arguments);
    static IOReturn getClockSDKDispatch(OSObject*, void*, IOExternalMethodArguments* arguments);
    static IOReturn playAtSDKDispatch(OSObject*, void*, IOExternalMethodArguments* arguments);
    static IOReturn stopSDKDispatch(OSObject*, void*, IOExternalMethodArguments* arguments);
    static IOReturn addVideoFrameSDKDispatch(OSObject*, void*, IOExternalMethodArguments* arguments);
    static IOReturn addAudioSamplesSDKDispatch(OSObject*, void*, IOExternalMethodArguments* arguments);
    static IOReturn getNumberOfQueuedVideoFramesSDKDispatch(OSObject*, void*, IOExternalMethodArguments* arguments);
    static IOReturn getNumberOfQueuedAudioSamplesSDKDispatch(OSObject*, void*, IOExternalMethodArguments* arguments);
    static IOReturn getMaxNumberOfVideoFramesSDKDispatch(OSObject*, void*, IOExternalMethodArguments* arguments);
    static IOReturn getMaxNumberOfAudioSamplesSDKDispatch(OSObject*, void*, IOExternalMethodArguments* arguments);
    static IOReturn getNumberOfAudioChannelsSDKDispatch(OSObject*, void*, IOExternalMethodArguments* arguments);
    static IOReturn takeAudioExclusiveAccess(OSObject*, void*, IOExternalMethodArguments* arguments);

    // The calling task must be the one that holds the video (or audio) path; the refusal otherwise.
    IOReturn checkVideoOwner();
    IOReturn checkAudioOwner();

    // The size is fixed by the selector enum: an initializer with too many entries does not
    // compile, but one with too few does, and leaves the last entries zeroed with a null function.
    static const std::array<IOExternalMethodDispatch, kVideoOutputNumberOfMethods> g_externalMethodDispatchArray;

    task_t m_task;
    com_velnor_kdt_VideoOutputDriver* m_driver;
    bool m_ownsVideoMode;
    bool m_ownsAudio;
};
