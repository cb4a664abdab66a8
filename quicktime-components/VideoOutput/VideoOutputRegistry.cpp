// The begun video outputs of this process.
#include "VideoOutputRegistry.h"

#include "VlnVideoOutput.h"

#include <mutex>
#include <set>

namespace {

// Keeps the set of begun outputs behind one lock. Addresses are held as untyped pointers, so an
// unknown one can be looked up without being dereferenced.
struct Registry {
    std::mutex lock;
    std::set<const void*> begun;
};

// Built on first use, which C++ makes thread-safe, so it does not depend on the order of static
// initialization.
Registry& registry()
{
    static Registry outputs;
    return outputs;
}

}  // namespace

void VideoOutputRegistry::add(const VlnVideoOutput* output)
{
    std::lock_guard<std::mutex> guard(registry().lock);
    registry().begun.insert(output);
}

void VideoOutputRegistry::remove(const VlnVideoOutput* output)
{
    std::lock_guard<std::mutex> guard(registry().lock);
    registry().begun.erase(output);
}

bool VideoOutputRegistry::find(const void* address, BegunVideoOutput* begun)
{
    std::lock_guard<std::mutex> guard(registry().lock);
    if (!address || !registry().begun.count(address))
        return false;
    *begun = static_cast<const VlnVideoOutput*>(address)->begunState();
    return true;
}
