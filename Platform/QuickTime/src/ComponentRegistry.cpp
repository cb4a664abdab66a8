// The process's component registry: lookups by description, resources, and the set of open instances.
#include "ComponentRegistry.h"

#include <algorithm>
#include <atomic>

namespace QuickTimeLayer {

// Keeps one process-wide list of components that can be searched by description, with their
// resources and open instances. The first call to get fills the list, and later calls skip that
// step. Lookups walk m_components in order, while m_records owns the records and outlives removal,
// so a Component pointer can still be compared or read after it is unregistered. The lists, counts
// and resources share m_lock, which is not recursive, so a method holding it must not call another
// that takes it.
ComponentRegistry& ComponentRegistry::get()
{
    static ComponentRegistry registry;
    // The layer's own components and the bundles' are registered on first use. A bundle's component may be
    // opened while that runs (to hear its Register message), so the loading thread passes straight through.
    static std::atomic<bool> ready{false};
    static std::mutex loadLock;
    thread_local bool loading = false;
    if (!ready.load(std::memory_order_acquire) && !loading) {
        std::lock_guard<std::mutex> guard(loadLock);
        // Threads that waited for loadLock look again here, so the components are registered by
        // the first one only.
        if (!ready.load(std::memory_order_relaxed)) {
            loading = true;
            registerBuiltInComponents(registry);
            registerBundleComponents(registry);
            loading = false;
            ready.store(true, std::memory_order_release);
        }
    }
    return registry;
}

ComponentRegistry::ComponentRegistry() = default;

bool ComponentRegistry::matches(const ComponentDescription& have, const ComponentDescription& looking)
{
    // A zero type, subtype or manufacturer accepts anything, and a zero mask ignores the flags.
    // With mask 5 and wanted flags 4, a component with flags 6 matches (6 & 5 is 4) and one with
    // flags 7 does not (7 & 5 is 5).
    return (!looking.componentType || looking.componentType == have.componentType)
        && (!looking.componentSubType || looking.componentSubType == have.componentSubType)
        && (!looking.componentManufacturer || looking.componentManufacturer == have.componentManufacturer)
        && (have.componentFlags & looking.componentFlagsMask) == (looking.componentFlags & looking.componentFlagsMask);
}

Component ComponentRegistry::add(const ComponentDescription& description, ComponentRoutineUPP entry, std::string name,
    std::string info, Resources resources, bool afterExisting)
{
    auto* record = new ComponentRecord{description, entry, std::move(name), std::move(info), std::move(resources), 0};
    std::lock_guard<std::mutex> guard(m_lock);
    m_records.emplace_back(record);
    // Search order is list order, so inserting at the front makes this component win over others
    // that match the same description.
    if (afterExisting)
        m_components.push_back(record);
    else
        m_components.insert(m_components.begin(), record);
    return record;
}

OSErr ComponentRegistry::remove(Component component)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = std::find(m_components.begin(), m_components.end(), component);
    if (it == m_components.end())
        return invalidComponentID;
    // Open instances point at the record and use its entry, so removal is refused until the last
    // one is closed.
    if (component->instances > 0)
        return validInstancesExist;
    m_components.erase(it);
    // The record itself stays in m_records; only its entry point is cleared.
    component->entry = nullptr;
    return noErr;
}

Component ComponentRegistry::findNext(Component after, const ComponentDescription& looking)
{
    Component found = findRegistered(after, looking);
    // Only a fresh search for a specific decompressor goes further. Continuing from an earlier
    // result ends normally, so enumeration never adds components.
    if (found || after || looking.componentType != 'imdc' || !looking.componentSubType)
        return found;
    // A decompressor is looked for by codec type: FFmpeg may decode one that is not registered yet.
    static std::mutex provideLock;
    // m_lock is not held here, because registering a decompressor goes through add, which takes
    // it. The search is repeated under provideLock in case another thread has just provided the
    // same type.
    std::lock_guard<std::mutex> guard(provideLock);
    found = findRegistered(nullptr, looking);
    // The full description is applied again, so a new component with the wrong manufacturer or
    // flags still gives null.
    if (!found && provideDecompressor(*this, looking.componentSubType))
        found = findRegistered(nullptr, looking);
    return found;
}

Component ComponentRegistry::findRegistered(Component after, const ComponentDescription& looking)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_components.begin();
    if (after) {
        it = std::find(m_components.begin(), m_components.end(), after);
        // A component that is no longer registered has no place in the order, so the search ends
        // instead of starting over.
        if (it == m_components.end())
            return nullptr;
        ++it;
    }
    for (; it != m_components.end(); ++it)
        if (matches((*it)->description, looking))
            return *it;
    return nullptr;
}

long ComponentRegistry::count(const ComponentDescription& looking)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return std::count_if(m_components.begin(), m_components.end(),
        [&](const ComponentRecord* record) { return matches(record->description, looking); });
}

bool ComponentRegistry::isRegistered(Component component)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return component && std::find(m_components.begin(), m_components.end(), component) != m_components.end();
}

void ComponentRegistry::addResource(Component component, OSType type, SInt16 id, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> guard(m_lock);
    component->resources[{type, id}] = std::move(bytes);
}

bool ComponentRegistry::resource(Component component, OSType type, SInt16 id, std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (std::find(m_components.begin(), m_components.end(), component) == m_components.end())
        return false;
    auto it = component->resources.find({type, id});
    if (it == component->resources.end())
        return false;
    // The bytes are copied out under the lock, so the caller's data is unaffected by a later
    // addResource with the same type and id.
    bytes = it->second;
    return true;
}

ComponentInstance ComponentRegistry::newInstance(Component component)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (std::find(m_components.begin(), m_components.end(), component) == m_components.end())
        return nullptr;
    auto* instance = new ComponentInstanceRecord{component, nullptr, noErr};
    // This count is what remove checks; it changes together with m_instances under one lock.
    ++component->instances;
    m_instances.insert(instance);
    return instance;
}

void ComponentRegistry::deleteInstance(ComponentInstance instance)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Only a pointer still in the set is followed, so null or an already closed instance is
    // ignored without being read.
    if (m_instances.erase(instance)) {
        --instance->component->instances;
        delete instance;
    }
}

ComponentInstanceRecord* ComponentRegistry::instance(ComponentInstance instance)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_instances.count(instance) ? instance : nullptr;
}

long ComponentRegistry::instanceCount(Component component)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return component ? component->instances : 0;
}

}  // namespace QuickTimeLayer
