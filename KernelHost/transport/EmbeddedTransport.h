// The embedded transport: the kernel host runs inside the program, on its own threads, and every call goes
// straight to it.
#pragma once

#include "KernelObjectTable.h"

#include <IOKitLib/TaskControl.h>
#include <IOKitLib/Transport.h>

#include <Kernel/Task.h>

#include <map>
#include <mutex>

namespace KernelHostTransport {

class EmbeddedTransport : public Transport, public TaskControl {
public:
    // Boots the program's machine (the boxes of HL40_BOXES) unless a kernel already runs (a test's, say); the
    // machine it boots goes down when the program ends, or earlier with shutdownHost.
    EmbeddedTransport();
    // The kernel host's side of a program it serves: calls made for `self` (retained) in the running kernel.
    explicit EmbeddedTransport(task_t self);
    ~EmbeddedTransport() override;
    static void shutdownHost();
    // Lets go of every name the program held: its notifications end, its connections close.
    void releaseAll() { m_objects.releaseAll(); }

    // Returns once no event is being handed to the previous handler.
    void setEventHandler(EventHandler handler) override;
    TaskName selfTask() override { return kSelfTask; }
    void releaseObject(KernelObject object) override { m_objects.release(object); }

    int32_t waitQuiet() override;
    int32_t matchingServices(const PropertyValue& matching, std::vector<KernelObject>& services) override;
    int32_t registryRoot(KernelObject& root) override;
    int32_t childEntries(KernelObject entry, std::vector<KernelObject>& children) override;
    int32_t entryIdentity(KernelObject entry, EntryIdentity& identity) override;
    int32_t entryConformsTo(KernelObject entry, const std::string& className, bool& conforms) override;
    int32_t entryProperties(KernelObject entry, PropertyValue& properties) override;
    int32_t entryProperty(KernelObject entry, const std::string& key, PropertyValue& value) override;

    int32_t openConnection(KernelObject service, TaskName task, uint32_t type, KernelObject& connection) override;
    int32_t closeConnection(KernelObject connection) override;
    int32_t callMethod(KernelObject connection, const MethodCall& call, MethodReply& reply) override;
    int32_t mapMemory(KernelObject connection, uint32_t type, TaskName task, uint32_t options, uint64_t& address,
                      uint64_t& size) override;
    int32_t unmapMemory(KernelObject connection, uint32_t type, TaskName task, uint64_t address) override;

    int32_t addMatchingNotification(const std::string& type, const PropertyValue& matching, uint64_t sink,
                                    KernelObject& notification) override;
    int32_t addInterestNotification(KernelObject service, const std::string& type, uint64_t sink,
                                    KernelObject& notification) override;

    int32_t controlMachine(const MachineRequest& request, int32_t& result) override;

    TaskName createTask(uid_t uid) override;
    int32_t killTask(TaskName task) override;
    void releaseTask(TaskName task) override;
    void shutdown() override { shutdownHost(); }

private:
    static constexpr TaskName kSelfTask = 1;

    // The kernel's task of a name, retained for the caller, or null.
    task_t copyTask(TaskName name);
    // Runs `use(entry)` inside the kernel on the registry entry of a name, held for the call;
    // kIOReturnBadArgument when the name is not one.
    template <class Use>
    int32_t withEntry(KernelObject name, Use use);

    static bool serviceEvent(void* target, void* sink, IOService* service, IONotifier* notifier);
    static IOReturn interestEvent(void* target, void* sink, UInt32 type, IOService* provider, void* argument,
                                  vm_size_t argSize);
    void deliver(Event event);

    KernelObjectTable m_objects;

    std::mutex m_taskLock;
    std::map<TaskName, task_t> m_tasks;  // retained
    TaskName m_nextTask = kSelfTask + 1;

    std::mutex m_eventLock;
    EventHandler m_handler;
};

}  // namespace KernelHostTransport
