// The remote transport: every call travels to a kernel host daemon over its Unix socket. A thread that waits for
// its reply reads the socket itself (replies, the notifications' events and the kernel's requests for this
// program's memory); a reader thread of its own reads while no call waits.
#pragma once

#include <IOKitLib/Transport.h>
#include <IOKitWire/MessageSocket.h>
#include <IOKitWire/ReplyTable.h>
#include <IOKitWire/WireDecoder.h>
#include <IOKitWire/WireEncoder.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace IOKitLib {

class RemoteTransport : public Transport {
public:
    // Connects at once; when nobody serves the socket, every call fails with kIOReturnNotResponding.
    explicit RemoteTransport(const std::string& path);
    ~RemoteTransport() override;

    void setEventHandler(EventHandler handler) override;
    TaskName selfTask() override { return kSelfTask; }
    void releaseObject(KernelObject object) override;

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

private:
    // The daemon's task for this program is the connection's; it knows it under the embedded self name.
    static constexpr TaskName kSelfTask = 1;

    // Sends one call and reads its reply: the call's result, then (through `outputs`) what it gave back.
    int32_t roundTrip(Wire::Type type, const Wire::Encoder& request,
                      const std::function<void(Wire::Decoder&)>& outputs = {});
    void readLoop();
    // Reads and handles one message; false at the end of the connection.
    bool readOne();
    void serveMemory(const Wire::Message& request);
    bool reply(uint64_t id, const Wire::Encoder& answer, int file = -1);
    void deliver(Event event);
    // The daemon went away: calls fail from now on and the program sees its services terminated.
    void lost();

    std::string m_path;
    Wire::MessageSocket m_socket;
    Wire::ReplyTable m_replies;
    std::mutex m_readerLock;
    std::condition_variable m_readerEnded;
    bool m_readerRunning = false;

    std::mutex m_eventLock;
    EventHandler m_handler;

    // What the program watches, so that the daemon's end reads as the end of its services.
    struct Watch {
        uint64_t sink;
        std::string type;  // empty for an interest notification
        PropertyValue matching;
    };
    std::map<KernelObject, Watch> m_watches;
    std::map<uint64_t, std::set<KernelObject>> m_seen;  // services that each matching sink reported

    // Shared memory that the kernel mapped into this program: address -> length.
    std::mutex m_mappingLock;
    std::map<uint64_t, uint64_t> m_mappings;
};

}  // namespace IOKitLib
