// The program's side of IOKit: its transport to the kernel host, its table of names, its own task, and the
// routing of notification events to the notifications that wait for them.
#pragma once

#include "HandleTable.h"
#include "SelectorRefusals.h"

#include <IOKitLib/Transport.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace IOKitLib {

// A notification that takes events of the transport.
class EventReceiver {
public:
    virtual ~EventReceiver() = default;
    // On the transport's thread; `service` holds the event's service reference, if any.
    virtual void receive(const Event& event, KernelReference service) = 0;
};

class Process {
public:
    // Made on first use, with the transport (the embedded kernel host boots then when none runs yet).
    static Process& get();

    Transport& transport() { return *m_transport; }
    HandleTable& handles() { return m_handles; }
    SelectorRefusals& refusals() { return m_refusals; }
    mach_port_t selfTask();

    // Events for the returned sink go to `receiver` while it lives and until removeSink.
    uint64_t addSink(std::weak_ptr<EventReceiver> receiver);
    void removeSink(uint64_t sink);

private:
    Process();
    void deliver(Event event);

    std::unique_ptr<Transport> m_transport;
    HandleTable m_handles;
    SelectorRefusals m_refusals;
    std::once_flag m_selfTaskOnce;
    mach_port_t m_selfTask = MACH_PORT_NULL;
    std::mutex m_sinkLock;
    std::map<uint64_t, std::weak_ptr<EventReceiver>> m_sinks;
    uint64_t m_nextSink = 1;
};

// The transport the program uses: the kernel host daemon when HL40_KERNEL_HOST_SOCKET is set, else embedded.
std::unique_ptr<Transport> createTransport();

}  // namespace IOKitLib
