// Tests of the emulated machine: boxes on the bus from presets or the environment, restart, and the fixture's
// tasks and connections.
#include <Hl40Testing/MachineTest.h>

#include <IOKit/IOUserClient.h>
#include <libkern/OSByteOrder.h>

#include <cstdlib>
#include <cstring>

namespace {

// An offset in PCI configuration space, not in BAR 0. The first test expects a read here to give
// the same value as the BAR 0 register at kFirmwareRegister.
constexpr uint32_t kFirmwareDword = 0xC4;
constexpr uint32_t kScratch = 0x004, kFirmwareRegister = 0x008;

using Hl40Testing::MachineTest;

// The order of the presets fixes the indexes the tests use: box 0 is the standard one, box 1 the
// codec.
class TwoBoxes : public MachineTest {
protected:
    std::string boxes() const override { return "standard,codec"; }
};

TEST_F(TwoBoxes, EachBoxIsAPciDeviceWhoseRegistersAreReachedThroughBar0)
{
    ASSERT_EQ(machine().boxCount(), 2u);
    IOPCIDevice* first = machine().boxDevice(0);
    IOPCIDevice* second = machine().boxDevice(1);
    EXPECT_EQ(findService("IOPCIDevice", 0), first);
    EXPECT_EQ(findService("IOPCIDevice", 1), second);
    EXPECT_STREQ(first->getName(), "pci1f40,82d0");
    EXPECT_EQ(first->getDeviceMemoryCount(), 1u);
    EXPECT_EQ(second->getDeviceMemoryCount(), 2u);  // the codec's window

    // Memory decoding has to be on before the registers behind BAR 0 are used.
    first->setMemoryEnable(true);
    IOMemoryMap* registers = first->mapDeviceMemoryWithRegister(kIOPCIConfigBaseAddress0);
    ASSERT_NE(registers, nullptr);
    volatile void* bar0 = reinterpret_cast<volatile void*>(registers->getVirtualAddress());
    EXPECT_EQ(OSReadLittleInt32(bar0, kFirmwareRegister), first->configRead32(kFirmwareDword));
    // Written through the driver's mapping and read back through the box itself, which shows that
    // both reach the same register.
    OSWriteLittleInt32(bar0, kScratch, 0x5EED);
    EXPECT_EQ(box(0).barRead32(0, kScratch), 0x5EEDu);
    registers->release();

    second->setMemoryEnable(true);
    // The index counts the device's memory ranges, so 1 is the second range, which only the codec
    // box has here.
    IOMemoryMap* window = second->mapDeviceMemoryWithIndex(1);
    ASSERT_NE(window, nullptr);
    // Equal pointers mean the mapping is the box's own memory and not a copy of it.
    EXPECT_EQ(reinterpret_cast<void*>(window->getVirtualAddress()), box(1).barMemory(1));
    window->release();
}

// The genlock and input switches as the board shows them: its genlock state with the genlock input, the SDI
// input or the HDMI input as the reference.
TEST_F(TwoBoxes, GenlockReferenceAndInputSignalSwitchOnAndOffInTheStatusRegisters)
{
    constexpr uint32_t kControl = 0x100, kSelect = 0x10C, kStatus = 0x014;
    constexpr uint32_t kLocked = 1u << 0, kNoReference = 1u << 2;
    constexpr int k1080i5994 = 6;  // genlock code 5, a 1001 rate
    Emulator::Box& board = box(1);
    board.configWrite32(0x04, board.configRead32(0x04) | 2);  // memory space on
    // Puts genlock code 5 in the bits from 8 up (0x500), the code that goes with mode 6, so the
    // signal switched on below is one the board can lock to.
    board.barWrite32(0, kControl, 5u << 8);
    // Moves the emulated clock on by 200 ms and lets the work due by then finish before reading
    // the status, so the answer reflects the switch just made. It tests one bit, so locked and
    // no-reference are each asked for by name.
    auto genlockState = [&](uint32_t bit) {
        clock.advance(Machine::kNanosPerSecond / 5);
        clock.waitUntilIdle();
        return (board.barRead32(0, kStatus) & bit) != 0;
    };

    board.barWrite32(0, kSelect, 1);  // the genlock input
    EXPECT_TRUE(genlockState(kNoReference));
    ASSERT_TRUE(machine().setGenlockReference(1, k1080i5994));
    EXPECT_TRUE(genlockState(kLocked));
    // A mode of -1 takes the signal away again.
    ASSERT_TRUE(machine().setGenlockReference(1, -1));
    EXPECT_TRUE(genlockState(kNoReference));
    // Refused for the mode, as box 1 exists; the next call is refused for the box, as the indexes
    // end at 1.
    EXPECT_FALSE(machine().setGenlockReference(1, 39));
    EXPECT_FALSE(machine().setGenlockReference(2, k1080i5994));

    // Pairs each input with the value that selects it in kSelect. Each pass ends with its signal
    // off.
    for (auto [input, select] : {std::pair{Emulator::VideoInput::Sdi, 2u}, std::pair{Emulator::VideoInput::Hdmi, 3u}}) {
        SCOPED_TRACE(select);
        board.barWrite32(0, kSelect, select);
        EXPECT_TRUE(genlockState(kNoReference));
        ASSERT_TRUE(machine().setInputSignal(1, input, k1080i5994));
        EXPECT_TRUE(genlockState(kLocked));
        ASSERT_TRUE(machine().setInputSignal(1, input, -1));
        EXPECT_TRUE(genlockState(kNoReference));
    }
    EXPECT_FALSE(machine().setInputSignal(1, Emulator::VideoInput::Sdi, 40));
    // The other box saw none of it.
    box(0).configWrite32(0x04, box(0).configRead32(0x04) | 2);
    // Of the low five bits only bit 3 is set, so the box reports neither locked (1) nor no
    // reference (4).
    EXPECT_EQ(box(0).barRead32(0, kStatus) & 0x1F, 8u);  // internal
}

TEST_F(TwoBoxes, RestartPowerCyclesTheBoxesAndMatchesThemAgain)
{
    machine().boxDevice(0)->setMemoryEnable(true);
    // A marker in a register, to be lost in the restart, while the flash contents saved next must
    // survive it.
    box(0).barWrite32(0, kScratch, 0x1234);
    auto flash = box(0).flashContents();
    machine().restart();
    ASSERT_EQ(machine().boxCount(), 2u);
    EXPECT_TRUE(machine().boxDevice(0)->isRegistered());
    // The power cycle also clears the command register, so memory space must be switched on again
    // before the scratch register can be read.
    EXPECT_EQ(machine().boxDevice(0)->configRead16(kIOPCIConfigCommand) & kIOPCICommandMemorySpace, 0);
    machine().boxDevice(0)->setMemoryEnable(true);
    EXPECT_NE(box(0).barRead32(0, kScratch), 0x1234u);  // the FPGA came up from reset
    EXPECT_EQ(box(0).flashContents(), flash);
}

class NoMachine : public MachineTest {
protected:
    std::string boxes() const override { return ""; }
};

TEST_F(NoMachine, PresetsDecideTheBoxesAndAnUnknownOneIsNamed)
{
    std::string error;
    // One unknown preset fails the whole boot, even beside a valid one.
    EXPECT_EQ(KernelHost::Machine::boot("standard,bogus", error), nullptr);
    EXPECT_NE(error.find("bogus"), std::string::npos);

    // A machine without boxes is still a running machine: it is the current one and blocks a
    // second boot.
    bootMachine("none");
    EXPECT_EQ(machine().boxCount(), 0u);
    EXPECT_EQ(findService("IOPCIDevice"), nullptr);
    EXPECT_EQ(KernelHost::Machine::current(), &machine());
    EXPECT_EQ(KernelHost::Machine::boot("none", error), nullptr);  // one machine per process
    EXPECT_NE(error.find("already"), std::string::npos);
    // Needed before the boot from the environment below, which would otherwise be refused as a
    // second machine.
    shutdownMachine();
    EXPECT_EQ(KernelHost::Machine::current(), nullptr);

    setenv("HL40_BOXES", "light", 1);
    auto fromEnvironment = KernelHost::Machine::boot(KernelHost::Machine::Options{}, error);
    // Cleared before the assertion, which could leave the test early and let the variable reach
    // later tests.
    unsetenv("HL40_BOXES");
    ASSERT_NE(fromEnvironment, nullptr) << error;
    ASSERT_EQ(fromEnvironment->boxCount(), 1u);
    EXPECT_EQ(fromEnvironment->box(0).config().boardKind, 2);
}

// A service whose clients the platform makes from its "IOUserClientClass" property.
class EchoClient : public IOUserClient {
    OSDeclareDefaultStructors(EchoClient);

public:
    IOReturn externalMethod(uint32_t selector, IOExternalMethodArguments* arguments,
                            IOExternalMethodDispatch*, OSObject* target, void* reference) override
    {
        // Takes no scalars and a structure of any size, and returns one scalar and a structure of
        // any size. The base class checks the arguments against these before it calls the
        // function.
        static IOExternalMethodDispatch echo = {
            [](OSObject*, void*, IOExternalMethodArguments* args) {
                // The caller's uid shows which task the call runs as: 501 in the test below.
                args->scalarOutput[0] = current_task()->uid();
                std::memcpy(args->structureOutput, args->structureInput, args->structureInputSize);
                args->structureOutputSize = args->structureInputSize;
                return kIOReturnSuccess;
            },
            0, kIOUCVariableStructureSize, 1, kIOUCVariableStructureSize};
        // Selectors other than 0 pass no dispatch entry, which the base class answers with
        // kIOReturnUnsupported.
        return IOUserClient::externalMethod(selector, arguments, selector == 0 ? &echo : nullptr, target, reference);
    }
    IOReturn clientClose() override
    {
        terminate();
        return kIOReturnSuccess;
    }
};

// Registers the class by name with the runtime, so that the string in the service's property is
// enough to create a client.
OSDefineMetaClassAndStructors(EchoClient, IOUserClient)

using Fixture = MachineTest;

TEST_F(Fixture, TasksOpenAndCallUserClientsAsProgramsDo)
{
    IOService* service = new IOService;
    service->init();
    service->setName("echo");
    service->setProperty(kIOUserClientClassKey, "EchoClient");
    service->attach(IOKernel::resources());
    service->registerService();
    // Drops the reference from new; the attachment to the registry keeps the service alive for the
    // calls below.
    service->release();

    task_t other = makeTask(501);
    IOUserClient* connection = open(service, 0, other);
    ASSERT_NE(connection, nullptr);
    const char text[] = "frame";
    // Sends 6 bytes, the closing zero included, with room for one scalar and 64 bytes in reply.
    // The reply's size must be 6, what the method reported, not the room offered.
    auto reply = call(connection, 0, {}, text, sizeof text, 1, 64);
    EXPECT_EQ(reply.result, kIOReturnSuccess);
    EXPECT_EQ(reply.scalars, std::vector<uint64_t>{501});
    EXPECT_EQ(reply.structure.size(), sizeof text);
    EXPECT_EQ(call(connection, 1).result, kIOReturnUnsupported);
    // The fixture closes what the test left open, and the kernel's objects go with the machine.
}

}  // namespace
