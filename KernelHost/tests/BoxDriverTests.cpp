// A small driver matched to the box by its PCI identifiers, as the board driver is: it maps BAR0, takes the
// message-signalled interrupt with a filter, and acknowledges in the filter. Checks the whole road from the
// box's interrupt line through the bus to the work loop.
#include <Hl40Testing/MachineTest.h>

#include <IOKit/IOCatalogue.h>
#include <IOKit/IOFilterInterruptEventSource.h>
#include <IOKit/IOWorkLoop.h>
#include <libkern/OSByteOrder.h>

#include <atomic>

namespace {

// Drives a message-signalled interrupt from the emulated box to a work loop action and checks that
// removing the box ends that path. The driver's start maps the registers, picks an interrupt index
// and enables the source before the box's own enable bit. From then on a raised bit runs the
// filter, which acknowledges it and signals the action. Driver and tests share only the global
// atomics, which the fixture clears before each machine comes up.
constexpr uint32_t kStatus = 0x080, kEnable = 0x084, kAcknowledge = 0x088;
constexpr uint32_t kDmaDoneBit = 1u << 20;

std::atomic<int> g_filters{0}, g_actions{0};
std::atomic<uint32_t> g_seenStatus{0};
std::atomic<int> g_interruptIndex{-1};

class TestBoxDriver : public IOService {
    OSDeclareDefaultStructors(TestBoxDriver);

public:
    bool start(IOService* provider) override
    {
        m_device = OSDynamicCast(IOPCIDevice, provider);
        if (!m_device || !IOService::start(provider))
            return false;
        // Register access needs memory decoding on, and a message-signalled interrupt is itself a
        // memory write by the device, so it needs bus mastering.
        m_device->setMemoryEnable(true);
        m_device->setBusMasterEnable(true);
        m_registers = m_device->mapDeviceMemoryWithRegister(kIOPCIConfigBaseAddress0);
        if (!m_registers)
            return false;
        int index = 0;
        // Stops at the first index whose type has the message bit; the first test expects 1, so
        // index 0 is passed over as not message-signalled.
        for (int type = 0; m_device->getInterruptType(index, &type) == kIOReturnSuccess; ++index)
            if (type & kIOInterruptTypePCIMessaged)
                break;
        g_interruptIndex = index;
        m_source = IOFilterInterruptEventSource::filterInterruptEventSource(this, action, filter, m_device, index);
        if (!m_source || getWorkLoop()->addEventSource(m_source) != kIOReturnSuccess)
            return false;
        // The source listens before the box may interrupt, and the registers are already mapped
        // because the filter reads them.
        m_source->enable();
        write(kEnable, kDmaDoneBit);
        registerService();
        return true;
    }

    void stop(IOService* provider) override
    {
        if (m_source) {
            m_source->disable();
            getWorkLoop()->removeEventSource(m_source);
            OSSafeReleaseNULL(m_source);
        }
        OSSafeReleaseNULL(m_registers);
        IOService::stop(provider);
    }

private:
    uint32_t read(uint32_t offset) { return OSReadLittleInt32(base(), offset); }
    void write(uint32_t offset, uint32_t value) { OSWriteLittleInt32(base(), offset, value); }
    volatile void* base() { return reinterpret_cast<volatile void*>(m_registers->getVirtualAddress()); }

    static bool filter(OSObject* owner, IOFilterInterruptEventSource* sender)
    {
        auto* self = static_cast<TestBoxDriver*>(owner);
        uint32_t status = self->read(kStatus);
        ++g_filters;
        // Zero means nothing is pending; all ones is what a read from an absent PCI device gives.
        // Neither is acknowledged or passed on.
        if (status == 0 || status == 0xFFFFFFFF)
            return false;
        g_seenStatus = status;
        self->write(kAcknowledge, status);
        self->write(kAcknowledge, 0x40000000);
        // Schedules the action by hand; returning false then keeps the event source from
        // signalling it a second time or masking the interrupt.
        sender->signalInterrupt();
        return false;
    }

    static void action(OSObject*, IOInterruptEventSource*, int) { ++g_actions; }

    // OSObject's allocator zeroes these, so stop() can test and release them even when start()
    // gave up early.
    IOPCIDevice* m_device;
    IOMemoryMap* m_registers;
    IOFilterInterruptEventSource* m_source;
};

OSDefineMetaClassAndStructors(TestBoxDriver, IOService)

IOPersonalityRegistrar gBoxDriver([] {
    OSDictionary* personality = IOPersonalityCreate("TestBoxDriver", "IOPCIDevice", 10);
    // Device in the high half, vendor in the low half; the full mask makes all 32 bits count.
    OSString* match = OSString::withCString("0x82D01F40&0xFFFFFFFF");
    personality->setObject("IOPCIMatch", match);
    match->release();
    return personality;
});

class BoxDriver : public Hl40Testing::MachineTest {
protected:
    std::string boxes() const override { return "standard"; }
    void SetUp() override
    {
        // Cleared before the base SetUp, which brings up the machine and starts the driver. The
        // interrupt index needs no reset because start() writes it.
        g_filters = 0;
        g_actions = 0;
        g_seenStatus = 0;
        MachineTest::SetUp();
    }
};

TEST_F(BoxDriver, TheBoxsInterruptReachesTheDriverAsAMessage)
{
    auto* driver = OSDynamicCast(TestBoxDriver, findService("TestBoxDriver"));
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->getProvider(), machine().boxDevice(0));
    EXPECT_EQ(g_interruptIndex, 1);

    box(0).raiseInterrupt(kDmaDoneBit);
    clock.waitUntilIdle();
    EXPECT_EQ(g_actions, 1);
    EXPECT_EQ(g_seenStatus & kDmaDoneBit, kDmaDoneBit);
    EXPECT_FALSE(box(0).interruptLine());
    // A second raise shows that the first was fully acknowledged and the line can fire again.
    box(0).raiseInterrupt(kDmaDoneBit);
    clock.waitUntilIdle();
    EXPECT_EQ(g_actions, 2);
}

TEST_F(BoxDriver, ARemovedBoxStopsItsDriver)
{
    ASSERT_NE(findService("TestBoxDriver"), nullptr);
    machine().bus().unplug(machine().boxDevice(0));
    EXPECT_EQ(findService("TestBoxDriver"), nullptr);
    // The box object outlives its place on the bus, so it can still raise the bit; with the driver
    // stopped, no action may follow.
    box(0).raiseInterrupt(kDmaDoneBit);
    clock.waitUntilIdle();
    EXPECT_EQ(g_actions, 0);
}

}  // namespace
