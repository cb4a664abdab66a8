// The method calls a program's tests refuse.
#include "SelectorRefusals.h"

#include "Process.h"

#include <IOKitLib/TestHooks.h>

#include <vector>

namespace IOKitLib {

// Keeps refusals by service class and by connection, and functions to run by service class, each
// keyed together with a selector. Tests fill the tables through the C functions at the end; find
// and hold consult them for a call, asking the transport whether its service conforms to a class.
// Two atomic flags let both return without locking while there is nothing to look up.
void SelectorRefusals::refuseForClass(const std::string& serviceClass, uint32_t selector, int32_t result)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Setting the same class and selector again replaces the earlier result.
    m_byClass[{serviceClass, selector}] = result;
    m_any = true;
}

void SelectorRefusals::refuseForConnection(uint32_t connect, uint32_t selector, int32_t result)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_byConnection[{connect, selector}] = result;
    m_any = true;
}

void SelectorRefusals::clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Holds stay set; each goes only when holdForClass gets an empty function.
    m_byClass.clear();
    m_byConnection.clear();
    m_any = false;
}

void SelectorRefusals::forgetConnection(uint32_t connect)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // m_any may stay true with nothing left, which costs find only a needless lookup.
    std::erase_if(m_byConnection, [connect](const auto& entry) { return entry.first.first == connect; });
}

std::optional<int32_t> SelectorRefusals::find(uint32_t connect, KernelObject service, uint32_t selector,
                                              Transport& transport)
{
    if (!m_any)
        return std::nullopt;
    std::vector<std::pair<std::string, int32_t>> classes;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A refusal for the connection wins over those for a class, and needs no question to the
        // kernel.
        auto byConnection = m_byConnection.find({connect, selector});
        if (byConnection != m_byConnection.end())
            return byConnection->second;
        // The map sorts by class name, so when a service conforms to several listed classes, the
        // name that sorts first decides.
        for (const auto& [key, result] : m_byClass)
            if (key.second == selector)
                classes.emplace_back(key.first, result);
    }
    // Asked outside the lock: the kernel may take its time.
    for (const auto& [serviceClass, result] : classes) {
        if (conformsTo(service, serviceClass, transport))
            return result;
    }
    return std::nullopt;
}

bool SelectorRefusals::conformsTo(KernelObject service, const std::string& serviceClass, Transport& transport)
{
    bool conforms = false;
    // A failed query counts as not conforming, so the call is neither refused nor held on its
    // account.
    return transport.entryConformsTo(service, serviceClass, conforms) == 0 && conforms;
}

void SelectorRefusals::holdForClass(const std::string& serviceClass, uint32_t selector, std::function<void()> hold)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (hold)
        m_holds[{serviceClass, selector}] = std::move(hold);
    else
        m_holds.erase({serviceClass, selector});
    m_anyHold = !m_holds.empty();
}

void SelectorRefusals::hold(KernelObject service, uint32_t selector, Transport& transport)
{
    if (!m_anyHold)
        return;
    // The functions are copied out, so that one which blocks does so without the lock and tests
    // can still change the tables meanwhile.
    std::vector<std::pair<std::string, std::function<void()>>> holds;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& [key, hold] : m_holds)
            if (key.second == selector)
                holds.emplace_back(key.first, hold);
    }
    // Unlike find, this does not stop at the first match: the hold of each conforming class runs
    // in turn.
    for (const auto& [serviceClass, hold] : holds) {
        if (conformsTo(service, serviceClass, transport))
            hold();
    }
}

}  // namespace IOKitLib

using IOKitLib::Process;

void IOKitTestRefuseSelector(const char* serviceClass, uint32_t selector, IOReturn result)
{
    if (serviceClass)
        Process::get().refusals().refuseForClass(serviceClass, selector, result);
}

void IOKitTestRefuseConnectionSelector(io_connect_t connect, uint32_t selector, IOReturn result)
{
    Process::get().refusals().refuseForConnection(connect, selector, result);
}

void IOKitTestClearRefusals()
{
    Process::get().refusals().clear();
}

void IOKitTestHoldSelector(const char* serviceClass, uint32_t selector, std::function<void()> hold)
{
    if (serviceClass)
        Process::get().refusals().holdForClass(serviceClass, selector, std::move(hold));
}
