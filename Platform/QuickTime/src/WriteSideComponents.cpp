// The built-in components of the write side, registered with the layer's others.
#include "ComponentRegistry.h"

namespace QuickTimeLayer {

// These are declared here instead of through headers, so each signature must match its definition
// or the program will not link.
void registerMicrosecondClock(ComponentRegistry& registry);
void registerUncompressedCompressors(ComponentRegistry& registry);
void registerSequenceGrabber(ComponentRegistry& registry);
void registerStandardCompression(ComponentRegistry& registry);
void registerVideoOutputBase(ComponentRegistry& registry);
void registerSoundOutputs(ComponentRegistry& registry);

// A further write-side component needs both a declaration above and a call here to reach the
// registry.
void registerWriteSideComponents(ComponentRegistry& registry)
{
    registerMicrosecondClock(registry);
    registerUncompressedCompressors(registry);
    registerSequenceGrabber(registry);
    registerStandardCompression(registry);
    registerVideoOutputBase(registry);
    registerSoundOutputs(registry);
}

}  // namespace QuickTimeLayer
