// A service of the I/O registry: providers and clients, matching and probing, start and stop, termination,
// messages, notifications, power management and interrupts.
#pragma once

#include <IOKit/IOInterrupts.h>
#include <IOKit/IOKitKeys.h>
#include <IOKit/IOLib.h>
#include <IOKit/IOMessage.h>
#include <IOKit/IORegistryEntry.h>
#include <IOKit/pwr_mgt/IOPM.h>

#include <atomic>

class IOWorkLoop;
class IOUserClient;
class IOService;
struct IOServicePrivate;

// Options of registerService and terminate.
enum {
    kIOServiceRequired = 0x00000001,
    kIOServiceSynchronous = 0x00000002,
    kIOServiceAsynchronous = 0x00000008,
};

// A registered notification; remove() ends it and drops the notifier.
class IONotifier : public OSObject {
    OSDeclareAbstractStructors(IONotifier);

public:
    virtual void remove() = 0;
    virtual bool disable() = 0;
    virtual void enable(bool was) = 0;
};

typedef bool (*IOServiceMatchingNotificationHandler)(void* target, void* refCon, IOService* newService,
                                                     IONotifier* notifier);
typedef IOReturn (*IOServiceInterestHandler)(void* target, void* refCon, UInt32 messageType, IOService* provider,
                                             void* messageArgument, vm_size_t argSize);

// Notification types (symbols made when the kernel boots).
extern const OSSymbol* gIOPublishNotification;
extern const OSSymbol* gIOFirstPublishNotification;
extern const OSSymbol* gIOMatchedNotification;
extern const OSSymbol* gIOFirstMatchNotification;
extern const OSSymbol* gIOTerminatedNotification;
extern const OSSymbol* gIOGeneralInterest;

class IOService : public IORegistryEntry {
    OSDeclareDefaultStructors(IOService);

public:
    // Life of a driver: init with its personality, probe (adjusting the score, or null to decline), start on
    // the provider, stop when terminated.
    bool init(OSDictionary* dictionary = nullptr) override;
    virtual IOService* probe(IOService* provider, SInt32* score);
    virtual bool start(IOService* provider);
    virtual void stop(IOService* provider);

    virtual bool attach(IOService* provider);
    virtual void detach(IOService* provider);
    IOService* getProvider() const;
    IOService* getClient() const;
    OSIterator* getProviderIterator() const;
    OSIterator* getClientIterator() const;

    // Publishes the service: notifications, then matching of drivers to it on the kernel's service thread
    // (on the calling thread with kIOServiceSynchronous).
    virtual void registerService(IOOptionBits options = 0);
    bool isRegistered() const;

    // Marks the service and its clients inactive at once; then, on the service thread (or here with
    // kIOServiceSynchronous), willTerminate top-down, didTerminate and stop bottom-up, detach. False when
    // the service was already inactive.
    virtual bool terminate(IOOptionBits options = 0);
    virtual bool willTerminate(IOService* provider, IOOptionBits options);
    virtual bool didTerminate(IOService* provider, IOOptionBits options, bool* defer);
    bool isInactive() const;
    // The computer powers off (kIOMessageSystemWillPowerOff) or restarts (kIOMessageSystemWillRestart).
    virtual void systemWillShutdown(IOOptionBits specifier);

    // Waits until the kernel has no matching, termination or power change pending.
    IOReturn waitQuiet(uint64_t timeout = UINT64_MAX);

    // The provider's loop by default; drivers with a loop of their own override it.
    virtual IOWorkLoop* getWorkLoop() const;

    // Messages. messageClients never blocks: each client (and each interested party) has a bounded queue
    // that merges a repeat of a pending message into it, and a kernel thread delivers them in order.
    virtual IOReturn message(UInt32 type, IOService* provider, void* argument = nullptr);
    virtual IOReturn messageClients(UInt32 type, void* argument = nullptr, vm_size_t argSize = 0);
    virtual IOReturn messageClient(UInt32 type, OSObject* client, void* argument = nullptr, vm_size_t argSize = 0);
    IONotifier* registerInterest(const OSSymbol* typeOfInterest, IOServiceInterestHandler handler, void* target,
                                 void* ref = nullptr);

    // Matching dictionaries (new, for the caller to release; added to `table` when given).
    static OSDictionary* serviceMatching(const char* className, OSDictionary* table = nullptr);
    static OSDictionary* nameMatching(const char* name, OSDictionary* table = nullptr);
    static OSDictionary* propertyMatching(const OSSymbol* key, const OSObject* value, OSDictionary* table = nullptr);
    // Registered, active services that match, for the caller to release.
    static OSIterator* getMatchingServices(OSDictionary* matching);
    // Publish and match notifications also report the matching services already there; terminated ones
    // only future terminations. The notifier is the registration's: remove() ends it.
    static IONotifier* addMatchingNotification(const OSSymbol* type, OSDictionary* matching,
                                               IOServiceMatchingNotificationHandler handler, void* target,
                                               void* ref = nullptr, SInt32 priority = 0);
    // A subclass adds its own matching rules (checked after the provider class and property matching).
    virtual bool matchPropertyTable(OSDictionary* table, SInt32* score);
    bool matchPropertyTable(OSDictionary* table);
    static IOService* getServiceRoot();

    // User clients (the user-client family overrides these).
    virtual IOReturn newUserClient(task_t owningTask, void* securityID, UInt32 type, OSDictionary* properties,
                                   IOUserClient** handler);
    virtual IOReturn newUserClient(task_t owningTask, void* securityID, UInt32 type, IOUserClient** handler);

    // Power management: two or more states; a test drives them through the kernel (IOKernel), a driver
    // through changePowerStateTo. setPowerState runs on the kernel's service thread.
    virtual void PMinit();
    virtual void PMstop();
    virtual void joinPMtree(IOService* driver);
    virtual IOReturn registerPowerDriver(IOService* controllingDriver, IOPMPowerState* powerStates,
                                         unsigned long numberOfStates);
    virtual IOReturn setPowerState(unsigned long powerStateOrdinal, IOService* whatDevice);
    virtual IOReturn changePowerStateTo(unsigned long ordinal);
    virtual IOReturn acknowledgeSetPowerState();
    unsigned long getPowerState() const;

    // Interrupts of a provider with interrupt lines; handlers run in primary interrupt context (the kernel's
    // interrupt thread, or the real clock's thread that raised the interrupt), where they must not block.
    virtual IOReturn registerInterrupt(int source, OSObject* target, IOInterruptAction handler,
                                       void* refCon = nullptr);
    virtual IOReturn unregisterInterrupt(int source);
    virtual IOReturn getInterruptType(int source, int* interruptType);
    virtual IOReturn enableInterrupt(int source);
    virtual IOReturn disableInterrupt(int source);
    // Raises the interrupt (the bus or a test device calls it): the handler runs in primary interrupt context,
    // once per raise that arrives while the previous one is not yet handled.
    virtual IOReturn causeInterrupt(int source);

protected:
    // A nub gives itself interrupt lines of the given types (kIOInterruptType...).
    IOReturn setInterruptLines(const int* types, int count);
    void free() override;

private:
    friend struct IOServicePrivate;
    friend class IOServiceKernel;
    IOServicePrivate& priv() const;
    mutable std::atomic<IOServicePrivate*> m_private;
};
