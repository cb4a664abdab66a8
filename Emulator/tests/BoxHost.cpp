// Test support: the host side of the box, written from the driver's documented sequences.
#include "BoxHost.h"

#include <algorithm>
#include <cstring>

namespace EmulatorTest {

void TestPort::setInterruptLevel(bool raised)
{
    // The new level and the raise count are in place before onLevel runs, so a handler sees them,
    // and it may acknowledge the interrupt from inside the call, which can lower the line again in
    // a nested call.
    level = raised;
    if (raised)
        ++raises;
    if (onLevel)
        onLevel(raised);
}

uint64_t TestPort::mapHost(std::vector<uint8_t>& buffer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    uint64_t bus = m_nextBus;
    m_host[bus] = &buffer;
    // Rounding down after adding two pages keeps every base on a page boundary and leaves more
    // than 4096 unmapped bytes after each buffer: 5000 bytes advance the address by 12288, a gap
    // of 7288.
    m_nextBus += (buffer.size() + 2 * 4096) & ~uint64_t(4095);
    return bus;
}

uint8_t* TestPort::resolve(uint64_t busAddress, size_t length)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Only the mapping with the highest base at or below the address can hold it, and upper_bound
    // gives the one after that. The end check then refuses a transfer that starts inside a buffer
    // but runs past it, so nothing is copied in part.
    auto after = m_host.upper_bound(busAddress);
    if (after == m_host.begin())
        return nullptr;
    auto [base, buffer] = *std::prev(after);
    if (busAddress + length > base + buffer->size())
        return nullptr;
    return buffer->data() + (busAddress - base);
}

bool TestPort::dmaRead(uint64_t busAddress, void* destination, size_t length)
{
    if (onDma)
        onDma();
    uint8_t* host = resolve(busAddress, length);
    if (host)
        memcpy(destination, host, length);
    return host;
}

bool TestPort::dmaWrite(uint64_t busAddress, const void* source, size_t length)
{
    if (onDma)
        onDma();
    uint8_t* host = resolve(busAddress, length);
    if (host)
        memcpy(host, source, length);
    return host;
}

void useVirtualTime()
{
    if (!Machine::Clock::get().isVirtual())
        Machine::Clock::get().useVirtualTime(false);
}

void advance(Time delta)
{
    Machine::Clock::get().advance(delta);
}

namespace {

std::unique_ptr<Emulator::Box> make(const Emulator::BoxConfig& config)
{
    std::string error;
    return Emulator::Box::create(config, error);
}

}  // namespace

AttachedBox::AttachedBox(const Emulator::BoxConfig& config) : AttachedBox(make(config)) {}

AttachedBox::AttachedBox(std::unique_ptr<Emulator::Box> made) : box(std::move(made))
{
    box->attach(port);
    box->configWrite32(0x04, 0x6);  // memory space and bus master
}

AttachedBox::~AttachedBox()
{
    // The port is declared after the box and so is destroyed first; detaching here ends the box's
    // use of it while it still exists.
    if (box)
        box->detach();
}

void Host::drain()
{
    // 512 free entries mean an empty FIFO. Each pass allows 25 microseconds per queued entry, so
    // 500 free advances 300 microseconds, then looks again.
    for (uint32_t free; (free = read(Offset::SriFree) & 0x3FF) != 512;)
        advance((512 - free) * 25 * kNanosPerMicro);
}

bool Host::sriWrite(uint16_t address, uint8_t data)
{
    write(Offset::SriControl, 0xFFFFFFFE);
    // A full FIFO gets nine waits of 90 microseconds, 810 in all, before the tenth check gives up.
    // True means the write was queued, not that it has been carried out.
    for (int check = 1; (read(Offset::SriFree) & 0x3FF) == 0; ++check) {
        if (check == 10)
            return false;
        advance(90 * kNanosPerMicro);
    }
    write(Offset::SriAddress, address & 0x3FF);
    write(Offset::SriData, data);
    return true;
}

std::optional<uint8_t> Host::sriRead(uint16_t address)
{
    write(Offset::SriControl, 0xFFFFFFFE);
    uint32_t free = read(Offset::SriFree) & 0x3FF;
    // The FIFO must be empty first, so that the read comes after every write queued before it.
    for (int waits = 0; free != 512; ++waits) {
        if (waits == 20)
            return std::nullopt;
        Time wait = (512 - free) * 35 * kNanosPerMicro;
        // Up to 27 queued entries are waited for exactly (27 * 35 = 945 microseconds); longer
        // waits are cut to whole milliseconds, at least one. 100 entries need 3500 microseconds
        // and wait 3 ms, and the loop makes up the rest.
        advance(free >= 512 - 27 ? wait : std::max<Time>(kNanosPerMilli, wait / kNanosPerMilli * kNanosPerMilli));
        free = read(Offset::SriFree) & 0x3FF;
    }
    write(Offset::SriAddress, address & 0x3FF);
    uint32_t value = read(Offset::SriData);
    for (int poll = 0; poll < 10 && !(value & 0xC0000000); ++poll) {
        advance(20 * kNanosPerMicro);
        value = read(Offset::SriData);
    }
    // The answer counts only with bit 31 set, bit 30 clear and the requested address echoed in
    // bits 16 to 25, so an address above 0x3FF never succeeds.
    if (!(value & 0x80000000) || (value & 0x40000000) || ((value >> 16) & 0x3FF) != address)
        return std::nullopt;
    return uint8_t(value);
}

namespace {

constexpr uint8_t kI2cRelease = 7, kI2cStart = 6, kI2cStop = 5, kI2cAcknowledge = 3;
constexpr uint16_t kSpiControl = 1, kSpiData = 2, kI2cControl = 3, kI2cData = 4;

}  // namespace

bool Host::i2cWrite(uint8_t device, uint8_t reg, const std::vector<uint8_t>& bytes)
{
    bool ok = sriWrite(kI2cControl, kI2cStart) && sriWrite(kI2cControl, kI2cRelease) && sriWrite(kI2cData, device) &&
        sriWrite(kI2cData, reg);
    for (uint8_t byte : bytes)
        ok = ok && sriWrite(kI2cData, byte);
    return ok && sriWrite(kI2cControl, kI2cStop) && sriWrite(kI2cControl, kI2cRelease);
}

std::optional<std::vector<uint8_t>> Host::i2cRead(uint8_t device, uint8_t reg, int count, bool repeatedStart)
{
    bool ok = sriWrite(kI2cControl, kI2cStart) && sriWrite(kI2cControl, kI2cRelease) && sriWrite(kI2cData, device) &&
        sriWrite(kI2cData, reg);
    // The register number is sent in a write transfer; a repeated start goes on to the read
    // without releasing the bus in between.
    if (!repeatedStart)
        ok = ok && sriWrite(kI2cControl, kI2cStop) && sriWrite(kI2cControl, kI2cRelease);
    ok = ok && sriWrite(kI2cControl, kI2cStart) && sriWrite(kI2cControl, kI2cRelease) && sriWrite(kI2cData, device + 1);
    if (!ok)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    // Starts with a value so that a count of zero returns an empty vector rather than a failure.
    std::optional<uint8_t> last = 0;
    for (int i = 0; i < count; ++i) {
        // Every byte but the last is acknowledged; the missing acknowledge tells the device to
        // stop sending.
        sriWrite(kI2cControl, i + 1 < count ? kI2cAcknowledge : kI2cRelease);
        sriWrite(kI2cData, 0xFF);
        last = sriRead(kI2cData);
        bytes.push_back(last.value_or(0));
    }
    if (!(sriWrite(kI2cControl, kI2cStop) && sriWrite(kI2cControl, kI2cRelease)) || !last)
        return std::nullopt;
    return bytes;
}

bool Host::spiOpen(uint8_t chipSelect)
{
    // The chip select sits above two control bits: select 16 gives 0x40, so opening writes 0x43,
    // 0x42, 0x43 and closing 0x41, 0x43, 0.
    uint8_t select = uint8_t(chipSelect << 2);
    return sriWrite(kSpiControl, select + 3) && sriWrite(kSpiControl, select + 2) && sriWrite(kSpiControl, select + 3);
}

bool Host::spiClose(uint8_t chipSelect)
{
    uint8_t select = uint8_t(chipSelect << 2);
    return sriWrite(kSpiControl, select + 1) && sriWrite(kSpiControl, select + 3) && sriWrite(kSpiControl, 0);
}

bool Host::spiWrite(const std::vector<uint8_t>& bytes)
{
    for (uint8_t byte : bytes)
        if (!sriWrite(kSpiData, byte))
            return false;
    return true;
}

std::optional<std::vector<uint8_t>> Host::spiRead(size_t count)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) {
        std::optional<uint8_t> byte;
        // SPI shifts both ways at once, so a filler byte must go out for each byte that comes in.
        if (!sriWrite(kSpiData, 0xFF) || !(byte = sriRead(kSpiData)))
            return std::nullopt;
        bytes.push_back(*byte);
    }
    return bytes;
}

std::optional<std::vector<uint8_t>> Host::spiCommand(uint8_t chipSelect, const std::vector<uint8_t>& instruction,
                                                     size_t readCount, const std::vector<uint8_t>& data)
{
    if (!spiOpen(chipSelect))
        return std::nullopt;
    std::optional<std::vector<uint8_t>> result;
    // A nonzero readCount means data is ignored. A successful write returns an empty vector, which
    // differs from the nullopt of a failure.
    if (spiWrite(instruction))
        result = readCount ? spiRead(readCount) : spiWrite(data) ? std::optional(std::vector<uint8_t>{}) : std::nullopt;
    // Deselects the chip even after a failed transfer, so the next command starts a new cycle.
    spiClose(chipSelect);
    return result;
}

namespace {

std::vector<uint8_t> withAddress(uint8_t opcode, uint32_t address)
{
    // The address goes out as 24 bits, high byte first: 0x012345 becomes 01 23 45.
    return {opcode, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
}

}  // namespace

uint8_t Host::flashStatus()
{
    // A failed read gives 0xFF, whose set bit 0 makes flashWaitIdle take the flash as busy.
    return spiCommand(kFlash, {0x05}, 1).value_or(std::vector<uint8_t>{0xFF})[0];
}

void Host::flashWriteEnable()
{
    // Programming, erasing and writing the status do not send this themselves; the caller must do
    // so before each one.
    spiCommand(kFlash, {0x06});
}

void Host::flashWaitIdle()
{
    while (flashStatus() & 1)
        advance(100 * kNanosPerMicro);
}

void Host::flashPageProgram(uint32_t address, const std::vector<uint8_t>& data)
{
    spiCommand(kFlash, withAddress(0x02, address), 0, data);
}

void Host::flashSectorErase(uint32_t address)
{
    spiCommand(kFlash, withAddress(0xD8, address));
}

void Host::flashWriteStatus(uint8_t status)
{
    spiCommand(kFlash, {0x01, status});
}

std::vector<uint8_t> Host::flashFastRead(uint32_t address, size_t count)
{
    std::vector<uint8_t> instruction = withAddress(0x0B, address);
    // Fast read takes one dummy byte between the address and the data.
    instruction.push_back(0x00);
    return spiCommand(kFlash, instruction, count).value_or(std::vector<uint8_t>{});
}

}  // namespace EmulatorTest
