// The method calls that the program's tests told the user-space IOKit to refuse or to hold (IOKitLib/TestHooks.h).
#pragma once

#include <IOKitLib/Transport.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace IOKitLib {

class SelectorRefusals {
public:
    void refuseForClass(const std::string& serviceClass, uint32_t selector, int32_t result);
    void refuseForConnection(uint32_t connect, uint32_t selector, int32_t result);
    void clear();
    // The connection's name goes (and may be reused): its refusals go with it.
    void forgetConnection(uint32_t connect);
    // The result a call of `selector` on connection `connect` to `service` is refused with, if it is.
    std::optional<int32_t> find(uint32_t connect, KernelObject service, uint32_t selector, Transport& transport);
    void holdForClass(const std::string& serviceClass, uint32_t selector, std::function<void()> hold);
    // Runs the hold a test set for calls of `selector` to `service`, if there is one.
    void hold(KernelObject service, uint32_t selector, Transport& transport);

private:
    static bool conformsTo(KernelObject service, const std::string& serviceClass, Transport& transport);

    std::atomic<bool> m_any{false};  // keeps calls free of the lock while no test refuses anything
    std::mutex m_lock;
    std::map<std::pair<std::string, uint32_t>, int32_t> m_byClass;
    std::map<std::pair<uint32_t, uint32_t>, int32_t> m_byConnection;
    std::atomic<bool> m_anyHold{false};
    std::map<std::pair<std::string, uint32_t>, std::function<void()>> m_holds;
};

}  // namespace IOKitLib
