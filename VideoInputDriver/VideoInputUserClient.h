// User client of the video input driver: capture modes, the mapped ring, frames and the proc amp.
#pragma once

#include <IOKit/IOUserClient.h>

#include "VideoInputDriver.h"

#include <array>

// One instance serves one connection. Calls enter through externalMethod, which uses the dispatch
// table to reach a static handler with the instance as its target. Handlers that deal with capture
// state go through runGated; the rectangle, mode list and proc amp handlers call the driver or its
// input controller directly.
class com_velnor_kdt_VideoInputUserClient : public IOUserClient {
    OSDeclareDefaultStructors(com_velnor_kdt_VideoInputUserClient)

public:
    bool initWithTask(task_t owningTask, void* securityID, UInt32 type, OSDictionary* properties) override;
    bool start(IOService* provider) override;
    void stop(IOService* provider) override;
    IOReturn clientClose() override;
    IOReturn clientMemoryForType(UInt32 type, IOOptionBits* options, IOMemoryDescriptor** memory) override;
    IOReturn externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                            IOExternalMethodDispatch* dispatch, OSObject* target, void* reference) override;

private:
    using Controller = com_velnor_kdt_DriverHelpers::VideoInputControllerInterface;
    using GetProcAmp = uint16_t (Controller::*)() const;
    using SetProcAmp = void (Controller::*)(uint16_t);

    // The handlers are static because the dispatch table holds plain function pointers. Their
    // reference argument is unused.
    static IOReturn compressDone(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn releaseCompressBuffer(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn setCompressionOnOff(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn getDigitizerRect(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn getMaxSrcRect(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn getNumberOfModes(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn getModeDescriptor(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn setVideoMode(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn getProcAmp(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn setProcAmp(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn getDefaultProcAmp(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn getPulldownRemovalStartOffset(OSObject* target, void* reference,
                                                  IOExternalMethodArguments* arguments);
    static IOReturn isVaricamFlagValid(OSObject* target, void* reference, IOExternalMethodArguments* arguments);

    // Runs `body(driver)` in the driver's gate.
    template <class Body>
    IOReturn runGated(Body body)
    {
        // Wraps the body in a call without arguments, as the gate expects, and returns the body's
        // own result. The handlers' lambdas capture locals by reference, so the body must finish
        // before this returns. m_driver must not be null here.
        return m_driver->getCommandGate()->runInGate([&] { return body(m_driver); });
    }

    static IOReturn readProcAmp(OSObject* target, IOExternalMethodArguments* arguments, const GetProcAmp table[]);

    // The position of a row is its selector number.
    static const std::array<IOExternalMethodDispatch, kVideoInputNumberOfMethods> g_externalMethodDispatchArray;
    static const GetProcAmp g_apfGetProcAmp[kVideoInputDriverProcAmpCount];
    static const SetProcAmp g_apfSetProcAmp[kVideoInputDriverProcAmpCount];
    static const GetProcAmp g_apfGetDefaultProcAmp[kVideoInputDriverProcAmpCount];

    // Compared by the driver to decide who may use the capture; null after stop.
    task_t m_task;
    // Set in start and cleared in stop, without a reference taken here.
    com_velnor_kdt_VideoInputDriver* m_driver;
    // Whether this very connection took the token, and so must give it back in stop. The frame
    // handlers ask the driver about the task instead.
    bool m_exclusiveAccessTaken;
};
