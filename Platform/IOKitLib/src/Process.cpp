// The program's side of IOKit.
#include "Process.h"

#include "EmbeddedHost.h"
#include "TaskPort.h"
#include "remote/RemoteTransport.h"

#include <IOKitLib/Remote.h>

namespace IOKitLib {

// Holds the single point through which the program talks to its kernel host. The one instance
// creates the transport, registers itself for its events, and routes each event by sink number to
// the receiver registered under it. Receivers are held weakly, so a registration keeps none of
// them alive.
Process& Process::get()
{
    // Lives until the program ends, so that nothing it hands out outlives it.
    static Process* instance = new Process;
    return *instance;
}

Process::Process() : m_transport(createTransport())
{
    m_transport->setEventHandler([this](Event event) { deliver(std::move(event)); });
}

mach_port_t Process::selfTask()
{
    std::call_once(m_selfTaskOnce,
                   [this] { m_selfTask = m_handles.add(std::make_shared<TaskPort>(m_transport->selfTask())); });
    return m_selfTask;
}

uint64_t Process::addSink(std::weak_ptr<EventReceiver> receiver)
{
    std::lock_guard<std::mutex> guard(m_sinkLock);
    uint64_t sink = m_nextSink++;
    m_sinks.emplace(sink, std::move(receiver));
    return sink;
}

void Process::removeSink(uint64_t sink)
{
    std::lock_guard<std::mutex> guard(m_sinkLock);
    m_sinks.erase(sink);
}

void Process::deliver(Event event)
{
    // Wrapped before the sink is looked up, so that the service has an owner even when no receiver
    // is left to take it.
    KernelReference service(*m_transport, event.kind == Event::Kind::Service ? event.service : 0);
    std::shared_ptr<EventReceiver> receiver;
    {
        std::lock_guard<std::mutex> guard(m_sinkLock);
        auto found = m_sinks.find(event.sink);
        if (found != m_sinks.end())
            receiver = found->second.lock();
    }
    // Called with the lock let go, so a receiver may add or remove sinks from within receive.
    if (receiver)
        receiver->receive(event, std::move(service));
}

std::unique_ptr<Transport> createTransport()
{
    if (std::optional<std::string> socket = Remote::configuredSocketPath())
        return std::make_unique<RemoteTransport>(*socket);
    return createEmbeddedTransport();
}

}  // namespace IOKitLib
