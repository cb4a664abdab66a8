// The DMA command of one host slot of an audio engine's ring.
#include "AudioDMACommand.h"

// Makes an IODMACommand subclass through its metaclass, then initialises it with the caller's
// segment limits.
OSDefineMetaClassAndStructors(com_velnor_kdt_AudioDMACommand, IODMACommand)

com_velnor_kdt_AudioDMACommand* com_velnor_kdt_AudioDMACommand::withSpecification(
    SegmentFunction outSegFunc, UInt8 numAddressBits, UInt64 maxSegmentSize, MappingOptions mappingOptions,
    UInt64 maxTransferSize, UInt32 alignment, IOMapper* mapper, void* refCon)
{
    auto* command = static_cast<com_velnor_kdt_AudioDMACommand*>(metaClass->alloc());
    if (command && !command->initWithSpecification(outSegFunc, numAddressBits, maxSegmentSize, mappingOptions,
                                                   maxTransferSize, alignment, mapper, refCon)) {
        // A command that fails its initialisation is released here, so the caller gets either a
        // usable one that it owns or null.
        command->release();
        return nullptr;
    }
    return command;
}
