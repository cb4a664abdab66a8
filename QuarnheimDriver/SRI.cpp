// The FPGA's serial register interface: one byte at a time through a FIFO to the I2C and SPI controllers.
#include "SRI.h"

#include <IOKit/IOLib.h>

#include "Dravo.h"

using namespace com_velnor_kdt_ChipLibrary;

namespace com_velnor_kdt_Quarnheim {

namespace {

constexpr UInt32 kControlStart = 0xFFFFFFFE;
constexpr UInt32 kFifoEntries = 512;
// Ten bits are needed to hold the count of an empty FIFO: a nine-bit mask would turn 512 into 0.
constexpr UInt32 kFreeMask = 0x3FF;
constexpr uint16_t kAddressMask = 0x3FF;
constexpr UInt32 kDataValid = 0x80000000;
constexpr UInt32 kAccessAborted = 0x40000000;
constexpr int kSpaceChecks = 10;
constexpr unsigned kSpaceWaitMicroseconds = 90;
constexpr int kEmptyWaits = 20;
// A queued byte takes about this long to reach the bus.
constexpr unsigned kMicrosecondsPerEntry = 35;
// Above this many queued bytes the wait sleeps instead of spinning.
constexpr UInt32 kMostPendingForBusyWait = 27;
constexpr int kDataPolls = 10;
constexpr unsigned kDataPollMicroseconds = 20;

}  // namespace

SRI::SRI() : m_lock(nullptr), m_dravo(nullptr) {}

SRI::~SRI()
{
    // The lock is null when init did not run or failed before or at the allocation.
    if (m_lock) {
        IOLockFree(m_lock);
    }
    m_lock = nullptr;
    m_dravo = nullptr;
}

bool SRI::init(Dravo* dravo)
{
    if (!dravo) {
        IOLog("Null Dravo pointer passed to SRI::init\n");
        return false;
    }
    m_dravo = dravo;
    m_lock = IOLockAlloc();
    if (!m_lock) {
        IOLog("SRI::init IOLockAlloc failed\n");
        return false;
    }
    return true;
}

// Both directions begin here. The count fetched is the first one the wait loops test, so a FIFO
// that is already ready costs no delay.
bool SRI::startAccess(UInt32* freeEntries)
{
    UInt32 value = 0;
    if (!m_dravo->write(kDravoSriControl, kControlStart) || !m_dravo->read(kDravoSriFifoFree, &value)) {
        return false;
    }
    *freeEntries = value & kFreeMask;
    return true;
}

bool SRI::waitForFifoSpace(UInt32 freeEntries)
{
    // One free entry is enough. The tenth check gives up, after nine delays of 90 microseconds,
    // about 810 in all.
    for (int check = 1; freeEntries == 0; ++check) {
        if (check == kSpaceChecks) {
            IOLog("SRI::write Timed out waiting for fifo space\n");
            return false;
        }
        IODelay(kSpaceWaitMicroseconds);
        UInt32 value = 0;
        if (!m_dravo->read(kDravoSriFifoFree, &value)) {
            return false;
        }
        freeEntries = value & kFreeMask;
    }
    return true;
}

// Every queued write must have reached the bus before a read, so the wait grows with the bytes still queued.
bool SRI::waitForFifoEmpty(UInt32 freeEntries)
{
    for (int waits = 0; freeEntries != kFifoEntries; ++waits) {
        if (waits == kEmptyWaits) {
            IOLog("SRI::read Timed out waiting for fifo to empty\n");
            return false;
        }
        // A count above 512, such as 1023 from a device that reads all ones, gives 0 here instead
        // of wrapping to a huge wait.
        const UInt32 pending = freeEntries < kFifoEntries ? kFifoEntries - freeEntries : 0;
        const unsigned microseconds = pending * kMicrosecondsPerEntry;
        if (pending <= kMostPendingForBusyWait) {
            IODelay(microseconds);
        } else {
            // A full FIFO gives 512 * 35 = 17920 microseconds, a sleep of 17 ms. With 28 bytes
            // pending the 980 microseconds would divide down to 0, hence the minimum of 1.
            IOSleep(microseconds / 1000 > 0 ? microseconds / 1000 : 1);
        }
        UInt32 value = 0;
        if (!m_dravo->read(kDravoSriFifoFree, &value)) {
            return false;
        }
        freeEntries = value & kFreeMask;
    }
    return true;
}

// Reads twice without delay, then polls up to ten times at 20 microsecond intervals. An aborted
// access also ends the wait with true, so the caller must test that flag itself.
bool SRI::waitForData(UInt32* data)
{
    if (!m_dravo->read(kDravoSriData, data)) {
        return false;
    }
    if (*data & (kDataValid | kAccessAborted)) {
        return true;
    }
    if (!m_dravo->read(kDravoSriData, data)) {
        return false;
    }
    for (int poll = 0; poll < kDataPolls && !(*data & (kDataValid | kAccessAborted)); ++poll) {
        IODelay(kDataPollMicroseconds);
        if (!m_dravo->read(kDravoSriData, data)) {
            return false;
        }
    }
    if (!(*data & (kDataValid | kAccessAborted))) {
        IOLog("SRI::read Timed out waiting for data valid\n");
        return false;
    }
    return true;
}

// Sets ok only on success, so the caller must preset it to false. The FIFO has to be empty before
// the address is written, and only then is the data register polled.
uint8_t SRI::readLocked(uint16_t address, bool* ok)
{
    UInt32 freeEntries = 0;
    UInt32 data = 0;
    if (!startAccess(&freeEntries) || !waitForFifoEmpty(freeEntries) ||
        !m_dravo->write(kDravoSriAddress, address & kAddressMask) || !waitForData(&data)) {
        return 0;
    }
    // Tested before the address, because a device that reads all ones has this flag set too.
    if (data & kAccessAborted) {
        IOLog("SRI::read was aborted\n");
        return 0;
    }
    // The answer carries its address from bit 16 up and the byte in the low eight bits: 0x80020041
    // is byte 0x41 from address 2.
    const UInt32 answered = (data >> 16) & kAddressMask;
    if (answered != (address & kAddressMask)) {
        IOLog("SRI::read data from rong address 0x%x (Expected address 0x%x)\n", answered, address & kAddressMask);
        return 0;
    }
    *ok = true;
    return static_cast<uint8_t>(data);
}

uint8_t SRI::read(uint16_t address, bool* ok)
{
    bool valid = false;
    IOLockLock(m_lock);
    const uint8_t byte = readLocked(address, &valid);
    IOLockUnlock(m_lock);
    // A caller that passes null cannot tell a failed read from a real zero byte, as both return 0.
    if (ok) {
        *ok = valid;
    }
    return byte;
}

bool SRI::writeLocked(uint16_t address, uint8_t data)
{
    UInt32 freeEntries = 0;
    if (!startAccess(&freeEntries) || !waitForFifoSpace(freeEntries)) {
        return false;
    }
    // The address goes first, then the byte for it. True means that the device took both register
    // writes, not that the byte has reached the bus; the next read waits for that.
    return m_dravo->write(kDravoSriAddress, address & kAddressMask) && m_dravo->write(kDravoSriData, data);
}

bool SRI::write(uint16_t address, uint8_t data)
{
    // Held over the whole sequence, so that no other thread can change the address register
    // between the address and its data.
    IOLockLock(m_lock);
    const bool written = writeLocked(address, data);
    IOLockUnlock(m_lock);
    return written;
}

}  // namespace com_velnor_kdt_Quarnheim
