// The register model every chip driver shares: a description, a shadow of every register, masked access by
// register index and by raw register address, and one log line per failed bus transfer.
#include "RegisterChip.h"

#include <string.h>

#include <IOKit/IOLib.h>

namespace com_velnor_kdt_Quarnheim {

using com_velnor_kdt_DriverHelpers::RegisterAccessParameters;

namespace {

// Ties the lock to a scope, so each early return in the read and write methods releases it.
class Locked {
public:
    explicit Locked(IOLock* lock) : m_lock(lock) { IOLockLock(m_lock); }
    ~Locked() { IOLockUnlock(m_lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    IOLock* m_lock;
};

// Keeps at most 63 characters. strncpy adds no terminator when the text fills its limit, so the
// last byte is set by hand.
void copyText(char (&field)[64], const char* text)
{
    strncpy(field, text, sizeof(field) - 1);
    field[sizeof(field) - 1] = '\0';
}

}  // namespace

// The rules and the offset table are referenced, not copied, so both must outlive the chip. The
// count is cut to 256 because the shadow and mask arrays have that fixed size. All masks start at
// zero: until setMasks has run, an index write is refused and an index read gives only the shadow.
RegisterChip::RegisterChip(const ChipRules& rules, const char* fileName, const char* specDate,
                           const uint32_t* offsets, uint32_t count)
    : m_rules(rules), m_offsets(offsets), m_count(count < kMaximumRegisters ? count : kMaximumRegisters),
      m_deviceAddress(0), m_lock(IOLockAlloc()), m_shadow(), m_readMask(), m_writeMask()
{
    copyText(m_componentInfo.fileName, fileName);
    copyText(m_componentInfo.specDate, specDate);
    m_componentInfo.busType = rules.bus;
}

RegisterChip::~RegisterChip()
{
    IOLockFree(m_lock);
}

// Changes the shadow alone, with no bus transfer, mask or lock; pairs with an index outside the
// chip are skipped.
void RegisterChip::applyResetValues(const ChipRegisterValue* pairs, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (pairs[i].index < m_count) {
            m_shadow[pairs[i].index] = pairs[i].value;
        }
    }
}

void RegisterChip::attach(uint8_t deviceAddress)
{
    m_deviceAddress = deviceAddress;
    m_componentInfo.address = deviceAddress;
}

void RegisterChip::writeTable(const RegisterAccessParameters* records, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        // The record write takes a non-const pointer, so it gets a copy and the table stays const.
        // The lock is taken anew for each record, and a failed one does not stop those after it.
        RegisterAccessParameters record = records[i];
        write(&record);
    }
}

void RegisterChip::writeTable(const ChipRegisterValue* pairs, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        write(pairs[i].index, pairs[i].value);
    }
}

// Searches only the offset table, which stays as the constructor set it, so the record methods can
// call this before they take the lock.
uint32_t RegisterChip::find(uint32_t address) const
{
    uint32_t index = 0;
    while (index < m_count && m_offsets[index] != address) {
        ++index;
    }
    return index;
}

// The shadow takes the chip's bits under the mask; it keeps its value when the transfer fails.
bool RegisterChip::readLocked(uint32_t index, uint16_t mask, Access access)
{
    uint16_t value = 0;
    if (!busRead(index, &value)) {
        log(Event::ReadFailed, access, index, m_offsets[index], 0);
        return false;
    }
    // With shadow 0xA5, mask 0x0F and 0x3C from the chip, the shadow becomes 0xA0 | 0x0C = 0xAC.
    m_shadow[index] = (m_shadow[index] & ~mask) | (value & mask);
    return true;
}

// An index outside the chip leaves the caller's value untouched. After a failed transfer the
// result is false, but the value is still filled with the old shadow.
bool RegisterChip::read(uint32_t index, uint16_t* value)
{
    if (index >= m_count) {
        return false;
    }
    Locked locked(m_lock);
    bool ok = true;
    // A register with no readable bits does not count as a failure: the caller gets the shadow and
    // true.
    if (m_readMask[index] == 0) {
        log(Event::NotReadable, Access::Index, index, m_offsets[index], 0);
    } else if (!m_rules.readsFromShadow) {
        ok = readLocked(index, m_readMask[index], Access::Index);
    }
    *value = m_shadow[index];
    return ok;
}

bool RegisterChip::write(uint32_t index, uint16_t value)
{
    if (index >= m_count) {
        return false;
    }
    Locked locked(m_lock);
    const uint16_t mask = m_writeMask[index];
    if (mask == 0) {
        if (m_rules.logReadOnlyWrite) {
            log(Event::ReadOnly, Access::Index, index, m_offsets[index], value);
        }
        return false;
    }
    // With shadow 0x5A, write mask 0x0F and value 0x33, merged is 0x53. A chip without
    // mergeIndexWrite is sent 0x03 instead, yet its shadow still takes 0x53.
    const uint16_t merged = (m_shadow[index] & ~mask) | (value & mask);
    const uint16_t sent = m_rules.mergeIndexWrite ? merged : uint16_t(value & mask);
    if (!busWrite(index, sent)) {
        log(Event::WriteFailed, Access::Index, index, m_offsets[index], sent);
        return false;
    }
    // Updated only after the transfer succeeded, so a failed write leaves the last known value for
    // later merges.
    m_shadow[index] = merged;
    return true;
}

bool RegisterChip::read(RegisterAccessParameters* record)
{
    const uint32_t index = find(record->address);
    if (index == m_count) {
        log(Event::UnmappedRead, Access::Record, index, record->address, 0);
        return false;
    }
    Locked locked(m_lock);
    // A mask of 0 takes no bits from the chip, so such a read performs the transfer but leaves the
    // shadow as it was. The record receives the whole shadow, not just the masked bits.
    const bool readsChip = !m_rules.readsFromShadow && (record->mask != 0 || m_rules.zeroMaskRecordRead);
    if (readsChip && !readLocked(index, uint16_t(record->mask), Access::Record)) {
        return false;
    }
    record->value = m_shadow[index];
    return true;
}

bool RegisterChip::write(RegisterAccessParameters* record)
{
    const uint32_t index = find(record->address);
    if (index == m_count) {
        log(Event::UnmappedWrite, Access::Record, index, record->address, record->value);
        return false;
    }
    Locked locked(m_lock);
    // The record's own mask decides which bits change here; the chip's write mask is not
    // consulted.
    const uint16_t mask = uint16_t(record->mask);
    const uint16_t value = (record->value & mask) | (m_shadow[index] & ~mask);
    // With mask 0 the merged value equals the shadow, so a chip that allows this write is sent its
    // shadow value again.
    if (mask == 0 && !m_rules.zeroMaskRecordWrite) {
        if (m_rules.zeroMaskWriteLogs) {
            log(Event::WriteFailed, Access::Record, index, record->address, value);
        }
        return false;
    }
    if (!busWrite(index, value)) {
        log(Event::WriteFailed, Access::Record, index, record->address, value);
        return false;
    }
    m_shadow[index] = value;
    return true;
}

// Apart from the two unmapped events, this runs with the register lock held. An override must not
// call read or write on the same chip, since an IOLock is not recursive and the thread would
// deadlock.
void RegisterChip::log(Event event, Access access, uint32_t index, uint32_t address, uint32_t value)
{
    switch (event) {
    case Event::ReadFailed:
        IOLog("%s: %s read at location %x:%x failed", m_rules.name, m_rules.busName, m_deviceAddress, address);
        break;
    case Event::WriteFailed:
        IOLog("%s: %s write %d at location %x:%x failed", m_rules.name, m_rules.busName, value, m_deviceAddress,
              address);
        break;
    case Event::ReadOnly:
        IOLog("Trying to write to a read-only %s register: %x with value: %x\n", m_rules.name, index, value);
        break;
    case Event::NotReadable:
        break;
    case Event::UnmappedRead:
        IOLog("Trying to read to an unmaped %s register: Offset 0x%x \n", m_rules.unmappedName, address);
        break;
    case Event::UnmappedWrite:
        IOLog("Trying to write to an unmaped %s register: Offset 0x%x \n", m_rules.unmappedName, address);
        break;
    }
}

}  // namespace com_velnor_kdt_Quarnheim
