// Tests of the PCI bus and its device nubs: configuration space, BARs, interrupts, bus mastering, removal.
#include "DeviceFixture.h"
#include "TestPciDevice.h"

#include "../PciSlot.h"

#include <IOKit/IODMACommand.h>
#include <libkern/OSByteOrder.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

class Pci : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        nub = bus->plug(device, "test-device");
        ASSERT_NE(nub, nullptr);
        // Plugging in starts matching on the nub; the tests begin only once that has settled.
        IOKernel::waitQuiet();
    }

    // Runs on the interrupt thread.
    static void handler(OSObject* target, void* refCon, IOService*, int source)
    {
        // The fixture travels as refCon, since registerInterrupt() gets a null target in listen().
        auto* pci = static_cast<Pci*>(refCon);
        ++pci->interrupts[source];
        // Lowering the level from inside the handler plays the part of a driver acknowledging its
        // device. With acknowledgeAfter at 0 the handler leaves the level alone.
        if (pci->acknowledgeAfter > 0 && pci->interrupts[source] >= pci->acknowledgeAfter)
            pci->device.setLevel(false);
    }

    void listen(int source)
    {
        // The handler is registered before the source is enabled, so no interrupt can arrive
        // without one.
        ASSERT_EQ(nub->registerInterrupt(source, nullptr, handler, this), kIOReturnSuccess);
        ASSERT_EQ(nub->enableInterrupt(source), kIOReturnSuccess);
    }

    // The user buffer prepared for the device's DMA as one window: its descriptor, command and bus segment.
    struct Window {
        IOMemoryDescriptor* md = nullptr;
        IODMACommand* command = nullptr;
        IODMACommand::Segment64 segment = {};
    };
    void prepareWindow(std::vector<unsigned char>& buffer, Window& window)
    {
        window.md = IOMemoryDescriptor::withAddressRange(reinterpret_cast<mach_vm_address_t>(buffer.data()),
                                                         buffer.size(), kIODirectionOut, user);
        // The descriptor is prepared first, because the command accepts only prepared task memory.
        window.md->prepare();
        window.command = IODMACommand::withSpecification(IODMACommand::OutputHost64, 64, 0);
        ASSERT_EQ(window.command->setMemoryDescriptor(window.md), kIOReturnSuccess);
        UInt64 offset = 0;
        // Only the first segment is fetched. It may be shorter than the buffer, so tests go by
        // segment.fLength or stay within its first bytes.
        UInt32 count = 1;
        window.command->gen64IOVMSegments(&offset, &window.segment, &count);
    }
    // After the test has completed the command.
    static void releaseWindow(Window& window)
    {
        // The command goes before the descriptor it refers to, and the descriptor's own prepare is
        // completed before its release.
        window.command->release();
        window.md->complete();
        window.md->release();
    }

    TestPciDevice device;
    IOPCIDevice* nub = nullptr;
    // Indexed by interrupt source: 0 is the pin, 1 the message-signalled one. The counts are
    // atomic because the handler changes them on another thread.
    std::atomic<int> interrupts[2] = {};
    int acknowledgeAfter = 0;
};

TEST_F(Pci, NubDescribesTheDeviceAndItsConfigurationSpace)
{
    EXPECT_EQ(device.attaches, 1);
    EXPECT_STREQ(nub->getName(), "pci1234,5678");
    EXPECT_TRUE(nub->isRegistered());
    OSData* vendor = OSDynamicCast(OSData, nub->getProperty("vendor-id"));
    ASSERT_NE(vendor, nullptr);
    EXPECT_EQ(*static_cast<const uint32_t*>(vendor->getBytesNoCopy()), TestPciDevice::kVendor);
    EXPECT_EQ(nub->configRead16(kIOPCIConfigDeviceID), TestPciDevice::kDevice);
    // The class code takes three bytes with the base class in the highest, hence the offset of 2.
    EXPECT_EQ(nub->configRead8(kIOPCIConfigClassCode + 2), 0x04);
    // The setter returns the previous state: the first call finds memory access off, the second
    // finds it on.
    EXPECT_FALSE(nub->setMemoryEnable(true));
    EXPECT_TRUE(nub->setMemoryEnable(true));
    EXPECT_EQ(nub->configRead16(kIOPCIConfigCommand) & kIOPCICommandMemorySpace, kIOPCICommandMemorySpace);
    IOByteCount msi = 0;
    // The return value says whether the capability exists, and its offset comes back through the
    // pointer. A capability the device lacks returns 0.
    EXPECT_NE(nub->findPCICapability(kIOPCIMSICapability, &msi), 0u);
    EXPECT_EQ(msi, TestPciDevice::kMsiOffset);
    EXPECT_EQ(nub->findPCICapability(kIOPCIPowerManagementCapability), 0u);

    // BARs got addresses, and the descriptors carry them.
    ASSERT_EQ(nub->getDeviceMemoryCount(), 2u);
    uint32_t bar0 = nub->configRead32(kIOPCIConfigBaseAddress0);
    EXPECT_NE(bar0, 0u);
    EXPECT_EQ(nub->getDeviceMemoryWithRegister(kIOPCIConfigBaseAddress0)->getPhysicalAddress(), bar0);
    EXPECT_EQ(nub->getDeviceMemoryWithIndex(1)->getLength(), TestPciDevice::kMemoryBarSize);
    // 0x18 is the third base address register, which this device does not use, so there is no
    // memory to describe.
    EXPECT_EQ(nub->getDeviceMemoryWithRegister(0x18), nullptr);
}

TEST_F(Pci, MatchesByIdentifiersWithMasksAndByClass)
{
    // Identifiers are written with the device in the upper half and the vendor in the lower, so
    // 0x56781234 matches and 0x12345678 does not. IOPCIMatch accepts the device's own or its
    // subsystem's identifiers, while the primary and secondary keys each look at one of them.
    // Several values separated by spaces are alternatives.
    struct Case {
        const char* key;
        const char* value;
        // A mask after & limits the comparison to its set bits: 0x56781234 & 0x0000FFFF is
        // 0x00001234, so that row matches on the vendor alone.
        bool matches;
    } cases[] = {
        {"IOPCIMatch", "0x56781234", true},
        {"IOPCIMatch", "0x11111111 0x56781234", true},
        {"IOPCIMatch", "0xBEEF1234", true},  // the subsystem
        {"IOPCIPrimaryMatch", "0x00001234&0x0000FFFF", true},
        {"IOPCIPrimaryMatch", "0x12345678", false},
        {"IOPCISecondaryMatch", "0xBEEF1234", true},
        {"IOPCISecondaryMatch", "0x56781234", false},
        {"IOPCIClassMatch", "0x04800000&0xFFFF0000", true},
        {"IOPCIClassMatch", "0x03000000&0xFF000000", false},
    };
    for (const Case& c : cases) {
        OSDictionary* table = OSDictionary::withCapacity(1);
        OSString* value = OSString::withCString(c.value);
        table->setObject(c.key, value);
        SInt32 score = 0;
        EXPECT_EQ(nub->matchPropertyTable(table, &score), c.matches) << c.key << " " << c.value;
        // The dictionary holds its own reference to the string, so the test gives up both of its
        // own.
        value->release();
        table->release();
    }
}

TEST_F(Pci, RegisterBarIsReachedOnlyThroughTheAccessorsAndMemoryBarIsPlainMemory)
{
    nub->setMemoryEnable(true);
    IOMemoryMap* registers = nub->mapDeviceMemoryWithRegister(kIOPCIConfigBaseAddress0);
    ASSERT_NE(registers, nullptr);
    volatile void* base = reinterpret_cast<volatile void*>(registers->getVirtualAddress());
    EXPECT_EQ(registers->getLength(), TestPciDevice::kRegisterBarSize);
    OSWriteLittleInt32(base, TestPciDevice::kScratch, 0xCAFEF00D);
    EXPECT_EQ(OSReadLittleInt32(base, TestPciDevice::kScratch), 0xCAFEF00Du);
    // The device counts the writes it receives, so this also shows that the reads in between were
    // not counted as writes.
    EXPECT_EQ(OSReadLittleInt32(base, TestPciDevice::kWrites), 1u);  // the write reached the device once
    // There is no host memory behind the register BAR, which is why each access has to go through
    // the accessors to reach the device.
    EXPECT_EQ(device.barMemory(0), nullptr);
    // The range itself is inaccessible, so a plain dereference would fault at once.
    unsigned char probe;
    EXPECT_FALSE(user->readMemory(registers->getAddress(), &probe, 1));

    IOMemoryMap* memory = nub->mapDeviceMemoryWithIndex(1);
    ASSERT_NE(memory, nullptr);
    // The mapping is the device's own memory and not a copy, so plain loads and stores work on it.
    EXPECT_EQ(reinterpret_cast<void*>(memory->getVirtualAddress()), device.barMemory(1));
    memory->release();
    registers->release();
}

TEST_F(Pci, MessageSignalledInterruptsArriveOncePerRaise)
{
    int type = -1;
    EXPECT_EQ(nub->getInterruptType(0, &type), kIOReturnSuccess);
    EXPECT_EQ(type, kIOInterruptTypeLevel);
    EXPECT_EQ(nub->getInterruptType(1, &type), kIOReturnSuccess);
    EXPECT_EQ(type, kIOInterruptTypePCIMessaged);
    // There are exactly two sources, so index 2 is refused.
    EXPECT_NE(nub->getInterruptType(2, &type), kIOReturnSuccess);

    listen(1);
    // The capability's control word is the upper half of this register and its lowest bit enables
    // MSI, so bit 16 is tested. Enabling the source in listen() was enough to set it.
    EXPECT_EQ(device.configRead32(TestPciDevice::kMsiOffset) >> 16 & 1, 1u);  // MSI programmed
    device.setLevel(true);
    device.setLevel(true);  // still up: no new message
    clock.waitUntilIdle();
    EXPECT_EQ(interrupts[1], 1);
    // A message is sent on the rising edge only, so the level has to drop before a new raise
    // counts.
    device.setLevel(false);
    device.setLevel(true);
    clock.waitUntilIdle();
    EXPECT_EQ(interrupts[1], 2);
    // With the message-signalled source in use, the pin stays silent.
    EXPECT_EQ(interrupts[0], 0);
    nub->unregisterInterrupt(1);
}

TEST_F(Pci, ThePinFiresWhileTheDeviceHoldsItUp)
{
    // Set before the level goes up, because the handler reads it on the interrupt thread.
    acknowledgeAfter = 3;
    listen(0);
    device.setLevel(true);
    clock.waitUntilIdle();
    // The pin is level-triggered: one raise keeps calling the handler until its third run lowers
    // the level.
    EXPECT_EQ(interrupts[0], 3);
    nub->unregisterInterrupt(0);
}

TEST_F(Pci, BusMasterDmaGoesThroughPreparedWindowsOnly)
{
    nub->setMemoryEnable(true);
    IOMemoryMap* registers = nub->mapDeviceMemoryWithIndex(0);
    volatile void* base = reinterpret_cast<volatile void*>(registers->getVirtualAddress());
    std::vector<unsigned char> frame(8192);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<unsigned char>(i);
    Window window;
    ASSERT_NO_FATAL_FAILURE(prepareWindow(frame, window));
    const IODMACommand::Segment64& segment = window.segment;

    // The address goes in as two halves, then the length, and the command register comes last
    // because writing it starts the transfer. The status can be read straight afterwards: 1 for
    // success, 2 for failure.
    auto run = [&](uint64_t address, uint32_t length) {
        OSWriteLittleInt32(base, TestPciDevice::kDmaAddressLow, uint32_t(address));
        OSWriteLittleInt32(base, TestPciDevice::kDmaAddressHigh, uint32_t(address >> 32));
        OSWriteLittleInt32(base, TestPciDevice::kDmaLength, length);
        OSWriteLittleInt32(base, TestPciDevice::kDmaCommand, 1);
        return OSReadLittleInt32(base, TestPciDevice::kDmaStatus);
    };
    EXPECT_EQ(run(segment.fIOVMAddr, 16), 2u);  // bus mastering is off
    EXPECT_TRUE(log.contains("test-device: DMA read at bus address"));
    nub->setBusMasterEnable(true);
    EXPECT_EQ(run(segment.fIOVMAddr, uint32_t(segment.fLength)), 1u);
    EXPECT_TRUE(std::equal(device.dmaBuffer.begin(), device.dmaBuffer.begin() + 16, frame.begin()));
    // 64 MB past the segment lies outside the window, so the transfer fails even with bus
    // mastering on.
    EXPECT_EQ(run(segment.fIOVMAddr + (64u << 20), 16), 2u);
    EXPECT_TRUE(log.contains("outside every prepared window"));
    window.command->complete();
    // This address worked a moment ago; completing the command closed its window.
    EXPECT_EQ(run(segment.fIOVMAddr, 16), 2u);
    releaseWindow(window);
    registers->release();
}

// A move of many pieces goes in order up to the first piece outside the prepared windows, and says which.
TEST_F(Pci, AMoveOfPiecesStopsAtTheFirstThatFails)
{
    std::vector<unsigned char> frame(8192, 0x5A);
    Window window;
    ASSERT_NO_FATAL_FAILURE(prepareWindow(frame, window));
    const IODMACommand::Segment64& segment = window.segment;
    std::vector<uint8_t> board(64, 0);
    using Piece = Machine::PciBusPort::DmaPiece;
    // The third piece points 64 MB away, outside the window, while the fourth is valid again. That
    // shows whether the move stops at a failure or merely skips it.
    const std::vector<Piece> pieces = {{segment.fIOVMAddr, &board[0], 16},
                                       {segment.fIOVMAddr + 16, &board[16], 16},
                                       {segment.fIOVMAddr + (64u << 20), &board[32], 16},
                                       {segment.fIOVMAddr + 32, &board[48], 16}};
    Machine::PciBusPort& port = *device.port();
    EXPECT_EQ(port.dmaMove(pieces.data(), pieces.size(), true), 0u);  // bus mastering is off
    EXPECT_EQ(board[0], 0);
    nub->setBusMasterEnable(true);
    // The result is the number of pieces moved, which is also the index of the one that failed: 2
    // here.
    EXPECT_EQ(port.dmaMove(pieces.data(), pieces.size(), true), 2u);
    EXPECT_TRUE(log.contains("outside every prepared window"));
    // Two pieces of 16 bytes arrived, and the rest of the board is still zero, including the
    // target of the valid fourth piece.
    EXPECT_EQ(std::count(board.begin(), board.end(), 0x5A), 32);
    EXPECT_EQ(board[32], 0);
    window.command->complete();
    releaseWindow(window);
}

TEST_F(Pci, ARemovedDeviceReadsAllOnesAndItsNubIsTerminated)
{
    nub->setMemoryEnable(true);
    nub->setBusMasterEnable(true);
    listen(1);
    IOMemoryMap* registers = nub->mapDeviceMemoryWithIndex(0);
    volatile void* base = reinterpret_cast<volatile void*>(registers->getVirtualAddress());
    OSWriteLittleInt32(base, TestPciDevice::kScratch, 7);
    // The extra reference keeps the nub usable after unplug(), since the checks below still call
    // it.
    nub->retain();
    bus->unplug(nub);
    EXPECT_TRUE(nub->isInactive());
    EXPECT_EQ(device.detaches, 1);
    EXPECT_TRUE(log.contains("test-device: removed from the bus"));
    // The mapping outlives the device. Reads through it give all ones, as on a real bus where
    // nobody answers.
    EXPECT_EQ(OSReadLittleInt32(base, TestPciDevice::kScratch), 0xFFFFFFFFu);
    OSWriteLittleInt32(base, TestPciDevice::kScratch, 9);
    // The device object is asked directly, because the nub no longer leads to it. Its counter
    // still shows just the write made before removal.
    EXPECT_EQ(device.barRead32(0, TestPciDevice::kWrites), 1u);  // the write after removal never arrived
    EXPECT_EQ(nub->configRead32(kIOPCIConfigVendorID), 0xFFFFFFFFu);
    unsigned char byte;
    // Bus mastering was switched on before the removal, so the refusal here is not for lack of it.
    EXPECT_FALSE(static_cast<Machine::PciBusPort&>(nub->slot()).dmaRead(0x800000000ull, &byte, 1));
    // The removed device may still change its level, but the handler that is still registered must
    // not be called.
    device.setLevel(true);
    clock.waitUntilIdle();
    EXPECT_EQ(interrupts[1], 0);
    registers->release();
    nub->release();
    EXPECT_TRUE(bus->devices().empty());
}

}  // namespace
