// A part of another descriptor: its prepare and complete go to the parent, its bytes are the parent's.
#pragma once

#include <IOKit/IOMemoryDescriptor.h>

class IOSubMemoryDescriptor : public IOMemoryDescriptor {
    OSDeclareDefaultStructors(IOSubMemoryDescriptor);

public:
    static IOSubMemoryDescriptor* withSubRange(IOMemoryDescriptor* of, IOByteCount offset, IOByteCount length,
                                               IOOptionBits options);
    // May be called again to move the sub-range: prepares still held on the old parent are completed first.
    // False (and nothing changes) for a range outside the parent.
    virtual bool initSubRange(IOMemoryDescriptor* parent, IOByteCount offset, IOByteCount length,
                              IODirection direction);

    IOReturn prepare(IODirection forDirection = kIODirectionNone) override;
    IOReturn complete(IODirection forDirection = kIODirectionNone) override;
    Range resolve() const override;
    bool isWired() const override;
    bool isPhysicallyContiguous() const override;
    uint64_t busAddressLimit() const override;
    uint64_t fixedBusAddress() const override;

    IOMemoryDescriptor* getParent() const { return m_parent; }
    IOByteCount getOffset() const { return m_offset; }

protected:
    void free() override;

private:
    void dropParent();

    IOMemoryDescriptor* m_parent;  // retained
    IOByteCount m_offset;
    mutable std::mutex m_prepareLock;
    int m_prepareCount;
};
