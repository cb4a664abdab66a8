// DMA commands: the segments (bus addresses and lengths) through which a device reaches a memory descriptor,
// generated for the device's segment requirements and valid only between prepare and complete.
#pragma once

#include <IOKit/IOMemoryDescriptor.h>

#include <atomic>

class IOMapper;

class IODMACommand : public OSObject {
    OSDeclareDefaultStructors(IODMACommand);

public:
    struct Segment32 {
        UInt32 fIOVMAddr;
        UInt32 fLength;
    };
    struct Segment64 {
        UInt64 fIOVMAddr;
        UInt64 fLength;
    };

    enum MappingOptions {
        kMapped = 0x00000000,
        kBypassed = 0x00000001,
        kNonCoherent = 0x00000002,
        kTypeMask = 0x0000000f,
        kNonHostOnly = 0x00000010,
        kIterateOnly = 0x00000100,
    };

    // Stores one segment into the caller's array; false stops the generation.
    typedef bool (*SegmentFunction)(IODMACommand* target, Segment64 segment, void* segments, UInt32 segmentIndex);
    // Segment formats the platform offers: Segment32 or Segment64 entries in host, big or little byte order.
    // The 32-bit ones refuse an address or length that does not fit.
    static bool OutputHost32(IODMACommand*, Segment64, void*, UInt32);
    static bool OutputBig32(IODMACommand*, Segment64, void*, UInt32);
    static bool OutputLittle32(IODMACommand*, Segment64, void*, UInt32);
    static bool OutputHost64(IODMACommand*, Segment64, void*, UInt32);
    static bool OutputBig64(IODMACommand*, Segment64, void*, UInt32);
    static bool OutputLittle64(IODMACommand*, Segment64, void*, UInt32);

    // The device's segment requirements: how it wants its segments, how many address bits it drives, the longest
    // segment (0: no limit), the most it moves per generation (0: no limit) and the alignment of addresses and
    // lengths. The mapper is not used; segments carry bus addresses.
    static IODMACommand* withSpecification(SegmentFunction outSegFunc, UInt8 numAddressBits, UInt64 maxSegmentSize,
                                           MappingOptions mappingOptions = kMapped, UInt64 maxTransferSize = 0,
                                           UInt32 alignment = 1, IOMapper* mapper = nullptr,
                                           void* refCon = nullptr);
    virtual bool initWithSpecification(SegmentFunction outSegFunc, UInt8 numAddressBits, UInt64 maxSegmentSize,
                                       MappingOptions mappingOptions = kMapped, UInt64 maxTransferSize = 0,
                                       UInt32 alignment = 1, IOMapper* mapper = nullptr, void* refCon = nullptr);
    // A new command with the same segment requirements and no memory.
    IODMACommand* cloneCommand(void* refCon = nullptr);

    // Attaches a prepared (wired) descriptor, retained; with autoPrepare the command is prepared over all of
    // it. kIOReturnBusy while the command is prepared over another descriptor.
    virtual IOReturn setMemoryDescriptor(const IOMemoryDescriptor* mem, bool autoPrepare = true);
    virtual IOReturn clearMemoryDescriptor(bool autoComplete = true);
    virtual const IOMemoryDescriptor* getMemoryDescriptor() const { return m_memory; }

    // Opens the bus window of [offset, offset + length) of the descriptor (length 0: to its end). Nested
    // prepares of the same range count; complete closes the window after the last one, and a device that uses
    // its addresses afterwards fails.
    virtual IOReturn prepare(UInt64 offset = 0, UInt64 length = 0, bool flushCache = true, bool synchronize = true);
    virtual IOReturn complete(bool invalidateCache = true, bool synchronize = true);
    virtual IOReturn synchronize(IOOptionBits options);
    bool isPrepared() const { return m_prepareCount.load() > 0; }

    // Generates up to *numSegments segments from *offset (relative to the prepared range) through the segment
    // function into `segments`; on return *numSegments holds how many and *offset where the next call goes on.
    virtual IOReturn genIOVMSegments(UInt64* offset, void* segments, UInt32* numSegments);
    virtual IOReturn gen64IOVMSegments(UInt64* offset, Segment64* segments, UInt32* numSegments);
    virtual IOReturn gen32IOVMSegments(UInt64* offset, Segment32* segments, UInt32* numSegments);

    void* getRefCon() const { return m_refCon; }
    void setRefCon(void* refCon) { m_refCon = refCon; }
    UInt8 getNumAddressBits() const { return m_numAddressBits; }
    UInt64 getMaxSegmentSize() const { return m_maxSegmentSize; }

protected:
    void free() override;

private:
    IOReturn generate(SegmentFunction function, UInt64* offset, void* segments, UInt32* numSegments);

    SegmentFunction m_segmentFunction;
    UInt8 m_numAddressBits;
    UInt64 m_maxSegmentSize;
    MappingOptions m_mappingOptions;
    UInt64 m_maxTransferSize;
    UInt32 m_alignment;
    void* m_refCon;

    IOMemoryDescriptor* m_memory;  // retained
    std::mutex m_lock;
    std::atomic<int> m_prepareCount;
    UInt64 m_preparedOffset;
    UInt64 m_preparedLength;
    uint64_t m_window;  // bus base of the open window
};
