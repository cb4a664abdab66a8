// User clients: a service's door for one client task. Selectors dispatch through tables whose counts and
// sizes the platform checks before a method runs; memory can be shared with the client; the client's close
// (or its task's death) reaches the user client exactly once.
//
// A call keeps its user client (and so its provider) alive until it returns. The program's close runs clientClose
// only once no call is running on the connection, and stop runs only once none is running on the client; no
// call starts after either began. A task's death reaches clientDied at once (its running calls may wait for what
// the client then cancels, and the task's memory is already out of their reach); clientDied closes by default, so
// what the methods use is freed in stop. A method that sleeps waiting for something should be woken in
// willTerminate, or bound its sleep, since a close waits for it.
#pragma once

#include <IOKit/IOMemoryDescriptor.h>
#include <IOKit/IOService.h>
#include <Machine/Clock.h>

#include <atomic>
#include <vector>

// Privileges a user client may ask of its client task: administrator is uid 0; a local user is any live task.
#define kIOClientPrivilegeAdministrator "root"
#define kIOClientPrivilegeLocalUser "local"

// A structure of a dispatch row whose size the method checks itself.
enum { kIOUCVariableStructureSize = 0xffffffff };

// At most this many scalars go each way.
enum { kIOUCScalarMaxCount = 16 };
// Structures up to this size come and go inline (structureInput, structureOutput, in kernel memory); larger
// ones arrive only as memory descriptors of the client's range (structureInputDescriptor,
// structureOutputDescriptor, prepared), with the inline pointer null and the inline size 0.
enum { kIOUCStructInlineMax = 4096 };

struct IOExternalMethodArguments {
    UInt32 version;
    UInt32 selector;

    const uint64_t* scalarInput;
    UInt32 scalarInputCount;
    const void* structureInput;
    UInt32 structureInputSize;
    IOMemoryDescriptor* structureInputDescriptor;

    uint64_t* scalarOutput;
    UInt32 scalarOutputCount;  // in: the client's room; the method may lower it
    void* structureOutput;
    UInt32 structureOutputSize;  // in: the client's room; the method sets what it wrote
    IOMemoryDescriptor* structureOutputDescriptor;
    UInt32 structureOutputDescriptorSize;  // likewise for an out-of-line output
};

typedef IOReturn (*IOExternalMethodAction)(OSObject* target, void* reference, IOExternalMethodArguments* arguments);

struct IOExternalMethodDispatch {
    IOExternalMethodAction function;
    UInt32 checkScalarInputCount;
    UInt32 checkStructureInputSize;
    UInt32 checkScalarOutputCount;
    UInt32 checkStructureOutputSize;
};

class IOUserClient : public IOService {
    OSDeclareAbstractStructors(IOUserClient);

public:
    // Remembers the owning task; the properties start the client's registry properties.
    virtual bool initWithTask(task_t owningTask, void* securityToken, UInt32 type, OSDictionary* properties);
    virtual bool initWithTask(task_t owningTask, void* securityToken, UInt32 type);

    // kIOReturnSuccess when the task that `securityToken` names holds the privilege, else
    // kIOReturnNotPrivileged (also for a token that names no live task).
    static IOReturn clientHasPrivilege(void* securityToken, const char* privilegeName);

    // With a dispatch row: refuses with kIOReturnBadArgument, before the method runs, a scalar count or a
    // structure size (inline or out-of-line) that differs from the row (unless the row says variable); then
    // runs the row's function with `target` (this client when null). Without a row: kIOReturnUnsupported.
    virtual IOReturn externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                                    IOExternalMethodDispatch* dispatch = nullptr, OSObject* target = nullptr,
                                    void* reference = nullptr);

    // The client closed its connection (once); the default refuses.
    virtual IOReturn clientClose();
    // The client's task died without closing; the default closes.
    virtual IOReturn clientDied();
    // Memory of `type` to map into the client (retained for the caller; options may gain kIOMapReadOnly).
    virtual IOReturn clientMemoryForType(UInt32 type, IOOptionBits* options, IOMemoryDescriptor** memory);

    virtual IOService* getService() { return getProvider(); }

protected:
    void free() override;

private:
    friend struct IOUserClientConnection;

    task_t m_owningTask;  // retained
    // The connection's side, kept by the kernel's entry points for user space.
    std::atomic<bool> m_closed;
    std::mutex m_callLock;
    Machine::WaitQueue m_callsDone;
    uint32_t m_callsRunning;  // guarded by m_callLock
    bool m_stopping;          // guarded by m_callLock
    std::mutex m_mapLock;
    std::vector<IOMemoryMap*> m_maps;  // mappings made for the client, retained
};
