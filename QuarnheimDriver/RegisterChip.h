// The register model every chip driver shares: a description, a shadow of every register, masked access by
// register index and by raw register address, and one log line per failed bus transfer.
#pragma once

#include <stdint.h>

#include <IOKit/IOLocks.h>

#include <DriverHelpers/HardwareComponent.h>

namespace com_velnor_kdt_Quarnheim {

// One {register index, value} pair of a reset list or a mode table.
struct ChipRegisterValue {
    uint32_t index;
    uint8_t value;
};
static_assert(sizeof(ChipRegisterValue) == 8);

// A list of register-access records written in order.
struct RegisterAccessTable {
    const com_velnor_kdt_DriverHelpers::RegisterAccessParameters* records;
    uint32_t count;
};

// Where the chips differ in the common algorithms.
struct ChipRules {
    const char* name;          // class name in the log lines
    const char* unmappedName;  // name in the "unmaped" lines
    const char* busName;       // "I2C" or "SPI" in the failure lines
    com_velnor_kdt_DriverHelpers::HardwareComponentBusEnum bus;
    bool mergeIndexWrite;       // false: an index write sends value AND write mask alone
    bool logReadOnlyWrite;      // false: a read-only register is refused silently
    bool readsFromShadow;       // a write-only chip: every read gives the shadow
    bool zeroMaskRecordRead;    // a record read with mask 0 still reads the chip
    bool zeroMaskRecordWrite;   // a record write with mask 0 still writes the chip
    bool zeroMaskWriteLogs;     // a record write with mask 0 logs the write-failure line
};

class RegisterChip : public com_velnor_kdt_DriverHelpers::HardwareComponent {
public:
    static constexpr uint32_t kMaximumRegisters = 256;

    RegisterChip(const ChipRules& rules, const char* fileName, const char* specDate, const uint32_t* offsets,
                 uint32_t count);
    ~RegisterChip() override;
    RegisterChip(const RegisterChip&) = delete;
    RegisterChip& operator=(const RegisterChip&) = delete;

    // The register-access entry points, by the chip's own register address.
    bool read(com_velnor_kdt_DriverHelpers::RegisterAccessParameters* record) override;
    bool write(com_velnor_kdt_DriverHelpers::RegisterAccessParameters* record) override;

    // By register index; the value read is the shadow, refreshed from the chip when that succeeded.
    bool read(uint32_t index, uint16_t* value);
    bool write(uint32_t index, uint16_t value);

    uint16_t shadow(uint32_t index) const { return index < m_count ? m_shadow[index] : 0; }
    uint8_t deviceAddress() const { return m_deviceAddress; }

protected:
    enum class Event { ReadFailed, WriteFailed, ReadOnly, NotReadable, UnmappedRead, UnmappedWrite };
    enum class Access { Index, Record };

    template <class Mask>
    void setMasks(const Mask* readMasks, const Mask* writeMasks)
    {
        for (uint32_t i = 0; i < m_count; ++i) {
            m_readMask[i] = readMasks[i];
            m_writeMask[i] = writeMasks[i];
        }
    }
    void applyResetValues(const ChipRegisterValue* pairs, uint32_t count);
    // Keeps the device address and publishes it as the component's bus address.
    void attach(uint8_t deviceAddress);
    // Writes each record in order through the record write.
    void writeTable(const com_velnor_kdt_DriverHelpers::RegisterAccessParameters* records, uint32_t count);
    void writeTable(const ChipRegisterValue* pairs, uint32_t count);
    uint32_t registerAddress(uint32_t index) const { return m_offsets[index]; }
    uint16_t writeMask(uint32_t index) const { return index < m_count ? m_writeMask[index] : 0; }

    // One transfer of register `index` over the chip's bus.
    virtual bool busRead(uint32_t index, uint16_t* value) = 0;
    virtual bool busWrite(uint32_t index, uint16_t value) = 0;
    virtual void log(Event event, Access access, uint32_t index, uint32_t address, uint32_t value);

    const ChipRules& m_rules;

private:
    // The first index at that address, or m_count.
    uint32_t find(uint32_t address) const;
    bool readLocked(uint32_t index, uint16_t mask, Access access);

    const uint32_t* m_offsets;
    uint32_t m_count;
    uint8_t m_deviceAddress;
    // Serialises the accesses of the path threads, the work loop and power management to one shadow.
    IOLock* m_lock;
    uint16_t m_shadow[kMaximumRegisters];
    uint16_t m_readMask[kMaximumRegisters];
    uint16_t m_writeMask[kMaximumRegisters];
};

}  // namespace com_velnor_kdt_Quarnheim
