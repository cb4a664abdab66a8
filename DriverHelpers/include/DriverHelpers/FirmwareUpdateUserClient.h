// User client of the firmware-update service: gated selectors, and the long flash steps on a work loop of its own.
#pragma once

#include <array>
#include <atomic>
#include <vector>

#include <IOKit/IOCommandGate.h>
#include <IOKit/IOInterruptEventSource.h>
#include <IOKit/IOUserClient.h>
#include <IOKit/IOWorkLoop.h>

#include <DriverHelpers/FirmwareUpdateDevice.h>
#include <DriverHelpers/FirmwareUpdateInterface.h>

class com_velnor_kdt_FirmwareUpdateUserClient : public IOUserClient {
    OSDeclareDefaultStructors(com_velnor_kdt_FirmwareUpdateUserClient)

public:
    enum Selector : uint32_t {
        kGetSerialNumber,
        kGetNumberOfFirmware,
        kGetFirmwareInfo,
        kConfigureUpdate,
        kQueueErase,
        kQueueWrite,
        kQueueRead,
        kCompleteUpdate,
        kGetState,
        kNumberOfMethods
    };

    bool initWithTask(task_t owningTask, void* securityID, UInt32 type, OSDictionary* properties) override;
    bool start(IOService* provider) override;
    void stop(IOService* provider) override;
    IOReturn clientClose() override;
    IOReturn externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                            IOExternalMethodDispatch* dispatch, OSObject* target, void* reference) override;

private:
    using Handler = IOReturn (com_velnor_kdt_FirmwareUpdateUserClient::*)(IOExternalMethodArguments*);

    // A dispatch row with the handler that the command gate runs for it.
    struct MethodDispatch {
        IOExternalMethodDispatch dispatch;
        Handler handler;
    };

    // One long step (erase, write or read): its event source, whether it was signalled but has not run, and
    // the caller's memory handed over for it, prepared during the call so that it stays bound to what the
    // caller had there until the step has run (touched only on the client's loop or in its gate).
    struct Step {
        IOInterruptEventSource* source;
        std::atomic<bool> pending;
        std::vector<IOMemoryDescriptor*> prepared;
    };

    static const std::array<MethodDispatch, kNumberOfMethods> g_externalMethodDispatchArray;

    static IOReturn dispatchFirmwareUpdate(OSObject* target, void* reference, IOExternalMethodArguments* arguments);
    static IOReturn getStateDispatch(OSObject* target, void* reference, IOExternalMethodArguments* arguments);

    IOReturn getSerialNumber(IOExternalMethodArguments* arguments);
    IOReturn getNumberOfFirmware(IOExternalMethodArguments* arguments);
    IOReturn getFirmwareInfo(IOExternalMethodArguments* arguments);
    IOReturn configureUpdate(IOExternalMethodArguments* arguments);
    IOReturn queueErase(IOExternalMethodArguments* arguments);
    IOReturn queueWrite(IOExternalMethodArguments* arguments);
    IOReturn queueRead(IOExternalMethodArguments* arguments);
    IOReturn completeUpdate(IOExternalMethodArguments* arguments);

    static void processRead(OSObject* owner, IOInterruptEventSource* sender, int count);
    static void processWrite(OSObject* owner, IOInterruptEventSource* sender, int count);
    static void processErase(OSObject* owner, IOInterruptEventSource* sender, int count);

    bool addStep(Step& step, IOInterruptEventSource::Action action, const char* name);
    void signal(Step& step);
    void removeStep(Step& step, void (com_velnor_kdt_DriverHelpers::FirmwareUpdateInterface::*operation)());
    IOReturn describeClientRange(const IOExternalMethodArguments* arguments, IODirection direction,
                                 uint64_t minimumLength, IOMemoryDescriptor** descriptor, int* length);
    IOReturn prepareClientRange(Step& step, const IOExternalMethodArguments* arguments, IODirection direction,
                                uint64_t minimumLength, IOMemoryDescriptor** descriptor, int* length);
    void finishStep(Step& step, void (com_velnor_kdt_DriverHelpers::FirmwareUpdateInterface::*operation)());
    void shutDown();
    void removeSteps();
    void _cleanUp();

    task_t m_task;
    com_velnor_kdt_FirmwareUpdateDevice* m_provider;
    com_velnor_kdt_DriverHelpers::FirmwareUpdateInterface* m_interface;
    IOWorkLoop* m_workLoop;
    IOCommandGate* m_commandGate;
    Step m_read;
    Step m_write;
    Step m_erase;
};
