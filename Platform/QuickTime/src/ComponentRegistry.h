// The registry of components and their open instances, shared by the whole process.
#pragma once

#include <QuickTime/Components.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

struct ComponentRecord {
    ComponentDescription description{};
    ComponentRoutineUPP entry = nullptr;
    std::string name;
    std::string info;
    std::map<std::pair<OSType, SInt16>, std::vector<uint8_t>> resources;
    long instances = 0;
};

struct ComponentInstanceRecord {
    ComponentRecord* component = nullptr;
    Handle storage = nullptr;
    OSErr error = noErr;
};

namespace QuickTimeLayer {

class ComponentRegistry {
public:
    using Resources = std::map<std::pair<OSType, SInt16>, std::vector<uint8_t>>;

    static ComponentRegistry& get();

    // Built-in components and bundles register through here; RegisterComponent too.
    Component add(const ComponentDescription& description, ComponentRoutineUPP entry, std::string name,
        std::string info, Resources resources, bool afterExisting = true);
    OSErr remove(Component component);
    Component findNext(Component after, const ComponentDescription& looking);
    long count(const ComponentDescription& looking);
    bool isRegistered(Component component);
    void addResource(Component component, OSType type, SInt16 id, std::vector<uint8_t> bytes);
    bool resource(Component component, OSType type, SInt16 id, std::vector<uint8_t>& bytes);

    ComponentInstance newInstance(Component component);
    void deleteInstance(ComponentInstance instance);
    // The instance's record while it is open; null otherwise.
    ComponentInstanceRecord* instance(ComponentInstance instance);
    long instanceCount(Component component);

private:
    ComponentRegistry();
    Component findRegistered(Component after, const ComponentDescription& looking);
    static bool matches(const ComponentDescription& have, const ComponentDescription& looking);

    std::mutex m_lock;
    std::vector<ComponentRecord*> m_components;  // registered, in search order
    // Every record ever registered, unregistered ones too: a Component stays a valid key for the whole run.
    std::vector<std::unique_ptr<ComponentRecord>> m_records;
    std::unordered_set<ComponentInstanceRecord*> m_instances;
};

// Registers the components the layer itself provides (called once, when the registry is first used).
void registerBuiltInComponents(ComponentRegistry& registry);
// Registers the components of the bundles on the QuickTime search path (after the built-in ones).
void registerBundleComponents(ComponentRegistry& registry);
// Registers the components of the write side: the microsecond clock, the uncompressed compressors, the sequence
// grabber and its channels, Standard Compression, the base video output and the sound output devices.
void registerWriteSideComponents(ComponentRegistry& registry);
// Registers the base image decompressor ('imdc' 'base') that sub-codecs are built on.
void registerBaseImageDecompressor(ComponentRegistry& registry);
// Registers the base decompressor of a codec type not registered yet, when FFmpeg decodes it; null otherwise.
Component provideDecompressor(ComponentRegistry& registry, OSType type);

}  // namespace QuickTimeLayer
