// The DMA command of one host slot of an audio engine's ring.
#pragma once

#include <IOKit/IODMACommand.h>

class com_velnor_kdt_AudioDMACommand : public IODMACommand {
    OSDeclareDefaultStructors(com_velnor_kdt_AudioDMACommand);

public:
    // NULL when the command cannot be made with these segment requirements.
    static com_velnor_kdt_AudioDMACommand* withSpecification(SegmentFunction outSegFunc, UInt8 numAddressBits,
                                                             UInt64 maxSegmentSize, MappingOptions mappingOptions,
                                                             UInt64 maxTransferSize, UInt32 alignment,
                                                             IOMapper* mapper, void* refCon);
};
