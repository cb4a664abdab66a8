// The firmware-update service from user space: its nine selectors, the long steps on the client's own loop,
// the refusals, and one client per board.
#include "ServiceTest.h"

#include <DriverHelpers/FirmwareUpdateTypes.h>
#include <Machine/Clock.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <numeric>

using namespace com_velnor_kdt_DriverHelpers;

namespace {

constexpr char kFirmwareUpdateService[] = "com_velnor_kdt_FirmwareUpdateDevice";
enum : uint32_t {
    kGetSerialNumber = 0,
    kGetNumberOfFirmware = 1,
    kGetFirmwareInfo = 2,
    kConfigureUpdate = 3,
    kQueueErase = 4,
    kQueueWrite = 5,
    kQueueRead = 6,
    kCompleteUpdate = 7,
    kGetState = 8,
};

struct State {
    uint64_t image, state, percent;
    bool operator==(const State&) const = default;
};

class FirmwareUpdateServiceTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        connect = open(kFirmwareUpdateService);
    }

    IOReturn call(uint32_t selector, std::vector<uint64_t> scalars, const FirmwareUpdateBufferStruct* range = nullptr)
    {
        return IOConnectCallMethod(connect, selector, scalars.data(), uint32_t(scalars.size()), range,
                                   range ? sizeof(*range) : 0, nullptr, nullptr, nullptr, nullptr);
    }

    static FirmwareUpdateBufferStruct rangeOf(const void* bytes, uint64_t length)
    {
        return {reinterpret_cast<uint64_t>(bytes), length};
    }

    State state()
    {
        uint64_t out[3] = {};
        uint32_t count = 3;
        EXPECT_EQ(IOConnectCallScalarMethod(connect, kGetState, nullptr, 0, out, &count), kIOReturnSuccess);
        return {out[0], out[1], out[2]};
    }

    // Polls selector 8 as the updater does, every 10 ms of machine time.
    State waitForIdle()
    {
        for (int polls = 0; polls < 1000 && state().state != kFirmwareUpdateStateIdle; ++polls) {
            pause();
        }
        return state();
    }

    static void waitForErase()
    {
        for (int polls = 0; polls < 1000 && !FakeBoard::eraseRunning(); ++polls) {
            pause();
        }
        ASSERT_TRUE(FakeBoard::eraseRunning());
    }

    static void pause() { Machine::sleepFor(10 * Machine::kNanosPerMilli); }

    io_connect_t connect = IO_OBJECT_NULL;
};

}  // namespace

TEST_F(FirmwareUpdateServiceTest, DescribesTheBoardAndItsImage)
{
    char serial[64];
    std::memset(serial, 0x55, sizeof(serial));
    size_t size = sizeof(serial);
    ASSERT_EQ(IOConnectCallStructMethod(connect, kGetSerialNumber, nullptr, 0, serial, &size), kIOReturnSuccess);
    EXPECT_EQ(size, 64u);
    EXPECT_STREQ(serial, "HL40TEST");
    EXPECT_EQ(serial[63], 0);

    uint64_t count = 0;
    uint32_t outputs = 1;
    ASSERT_EQ(IOConnectCallScalarMethod(connect, kGetNumberOfFirmware, nullptr, 0, &count, &outputs),
              kIOReturnSuccess);
    EXPECT_EQ(count, 1u);

    FirmwareUpdateFirmwareInformationStruct info;
    uint64_t index = 0;
    uint64_t flashSize = 0;
    outputs = 1;
    size = sizeof(info);
    ASSERT_EQ(IOConnectCallMethod(connect, kGetFirmwareInfo, &index, 1, nullptr, 0, &flashSize, &outputs, &info,
                                  &size),
              kIOReturnSuccess);
    EXPECT_EQ(size, 168u);
    EXPECT_EQ(flashSize, FakeBoard::kFlashSize);
    EXPECT_STREQ(info.firmwareName, "DRAVO");
    EXPECT_EQ(info.version, 0x24u);
    EXPECT_EQ(info.year, 2011);

    // The index is not looked at: any index gives the same record and flash size.
    for (uint64_t other : {uint64_t(1), uint64_t(0xFFFFFFFFFFFFFFFF)}) {
        FirmwareUpdateFirmwareInformationStruct again;
        flashSize = 0;
        size = sizeof(again);
        ASSERT_EQ(IOConnectCallMethod(connect, kGetFirmwareInfo, &other, 1, nullptr, 0, &flashSize, &outputs,
                                      &again, &size),
                  kIOReturnSuccess);
        EXPECT_EQ(flashSize, FakeBoard::kFlashSize);
        EXPECT_EQ(std::memcmp(&again, &info, sizeof(info)), 0);
    }
    EXPECT_EQ(state(), (State{0, kFirmwareUpdateStateIdle, 100}));
}

TEST_F(FirmwareUpdateServiceTest, RefusesImageAndOptionNumbersOutOfRange)
{
    const FirmwareUpdateBufferStruct none = {0, 0};
    uint8_t image[16] = "V24B0AT00";
    const FirmwareUpdateBufferStruct bytes = rangeOf(image, sizeof(image));
    struct Case {
        const char* what;
        uint32_t selector;
        std::vector<uint64_t> scalars;
        const FirmwareUpdateBufferStruct* range;
    };
    const Case refused[] = {
        {"option 7", kConfigureUpdate, {7, 1}, &none},
        {"configure image 4", kConfigureUpdate, {5, 4}, &none},
        {"erase image 0", kQueueErase, {0}, nullptr},
        {"erase image 4", kQueueErase, {4}, nullptr},
        {"write image 4", kQueueWrite, {4, 2011, 3, 7}, &bytes},
        {"read image 4", kQueueRead, {4}, &bytes},
        {"complete image 4", kCompleteUpdate, {4}, nullptr},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call(c.selector, c.scalars, c.range), kIOReturnBadArgument);
    }
    EXPECT_TRUE(FakeBoard::firmware().calls.empty());

    EXPECT_EQ(call(kConfigureUpdate, {5, 3}, &none), kIOReturnSuccess);
    EXPECT_EQ(FakeBoard::firmware().lastOption, 5u);
    EXPECT_FALSE(FakeBoard::firmware().lastHadBuffer);
    EXPECT_EQ(call(kQueueWrite, {0, 2011, 3, 7}, &bytes), kIOReturnSuccess);  // writes take image 0
    EXPECT_EQ(waitForIdle(), (State{0, kFirmwareUpdateStateIdle, 100}));
    EXPECT_EQ(call(kCompleteUpdate, {1}), kIOReturnSuccess);
    EXPECT_EQ(state(), (State{1, kFirmwareUpdateStateIdle, 100}));
}

TEST_F(FirmwareUpdateServiceTest, CallsThatDoNotFitTheSelectorTableAreRefused)
{
    uint8_t bytes[17] = "V24B0AT00";  // room for the longest structure below
    struct Case {
        uint32_t selector;
        uint32_t scalars;
        size_t structure;
    };
    // Scalar counts or structure sizes that differ from each row.
    const Case refused[] = {{kGetNumberOfFirmware, 1, 0}, {kGetFirmwareInfo, 0, 0}, {kConfigureUpdate, 2, 8},
                            {kConfigureUpdate, 1, 16},    {kQueueErase, 2, 0},      {kQueueWrite, 3, 16},
                            {kQueueRead, 1, 17},          {kCompleteUpdate, 0, 0},  {kGetState, 1, 0}};
    const uint64_t scalars[4] = {1, 2011, 3, 7};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(IOConnectCallMethod(connect, c.selector, scalars, c.scalars, bytes, c.structure, nullptr, nullptr,
                                      nullptr, nullptr),
                  kIOReturnBadArgument);
    }
    EXPECT_EQ(IOConnectCallMethod(connect, 9, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              kIOReturnUnsupported);
    EXPECT_TRUE(FakeBoard::firmware().calls.empty());
}

TEST_F(FirmwareUpdateServiceTest, WritesAndReadsBackThroughTheClientsMemory)
{
    std::vector<uint8_t> image(1000);
    std::iota(image.begin(), image.end(), 0);
    std::memcpy(image.data(), "V24B0AT00", 9);
    const FirmwareUpdateBufferStruct source = rangeOf(image.data(), image.size());
    ASSERT_EQ(call(kQueueWrite, {1, 2011, 3, 7}, &source), kIOReturnSuccess);
    EXPECT_EQ(waitForIdle(), (State{1, kFirmwareUpdateStateIdle, 100}));
    EXPECT_EQ(FakeBoard::firmware().flash, image);
    EXPECT_EQ(FakeBoard::firmware().date[0], 2011u);
    EXPECT_EQ(FakeBoard::firmware().date[2], 7u);

    std::vector<uint8_t> back(image.size());
    const FirmwareUpdateBufferStruct destination = rangeOf(back.data(), back.size());
    ASSERT_EQ(call(kQueueRead, {1}, &destination), kIOReturnSuccess);
    waitForIdle();
    EXPECT_EQ(back, image);
    EXPECT_EQ(FakeBoard::firmware().calls,
              (std::vector<std::string>{"prepareWrite 1", "write 1", "prepareRead 1", "read 1"}));
}

TEST_F(FirmwareUpdateServiceTest, RangesThatCannotReachTheControllerAreRefused)
{
    uint8_t image[16] = "V24B0AT00";
    struct Case {
        const char* what;
        uint32_t selector;
        std::vector<uint64_t> scalars;
        FirmwareUpdateBufferStruct range;
    };
    const Case refused[] = {
        {"image shorter than its version text", kQueueWrite, {1, 2011, 3, 7}, rangeOf(image, 8)},
        {"empty image", kQueueWrite, {1, 2011, 3, 7}, rangeOf(image, 0)},
        {"empty read", kQueueRead, {1}, rangeOf(image, 0)},
        {"length beyond an int", kQueueRead, {1}, rangeOf(image, uint64_t(1) << 31)},
        {"configure buffer beyond an int", kConfigureUpdate, {5, 1}, rangeOf(image, uint64_t(1) << 32)},
        {"range past the end of the address space", kQueueRead, {1}, {~uint64_t(0) - 15, 32}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call(c.selector, c.scalars, &c.range), kIOReturnBadArgument);
    }
    EXPECT_TRUE(FakeBoard::firmware().calls.empty());
}

TEST_F(FirmwareUpdateServiceTest, StateAnswersWhileAStepRunsOnTheClientsLoop)
{
    FakeBoard::holdErase(true);
    ASSERT_EQ(call(kQueueErase, {1}), kIOReturnSuccess);  // returns at once
    waitForErase();
    EXPECT_EQ(state(), (State{1, kFirmwareUpdateStateErase, 0}));
    FakeBoard::holdErase(false);
    EXPECT_EQ(waitForIdle(), (State{1, kFirmwareUpdateStateIdle, 100}));
}

TEST_F(FirmwareUpdateServiceTest, ClosingCancelsARunningStepAndFreesTheBoardForTheNextClient)
{
    FakeBoard::holdErase(true);
    ASSERT_EQ(call(kQueueErase, {1}), kIOReturnSuccess);
    waitForErase();
    close(connect);
    EXPECT_TRUE(FakeBoard::firmware().cancelled);
    EXPECT_FALSE(FakeBoard::eraseRunning());

    io_connect_t next = IO_OBJECT_NULL;
    EXPECT_EQ(open(kFirmwareUpdateService, &next), kIOReturnSuccess);
    EXPECT_FALSE(FakeBoard::firmware().cancelled);  // a new client clears the flag
}

TEST_F(FirmwareUpdateServiceTest, OneClientAtATime)
{
    io_connect_t second = IO_OBJECT_NULL;
    EXPECT_EQ(open(kFirmwareUpdateService, &second), kIOReturnExclusiveAccess);
    EXPECT_EQ(open(kFirmwareUpdateService, &second, task(501)), kIOReturnExclusiveAccess);
    close(connect);
    EXPECT_EQ(open(kFirmwareUpdateService, &second, task(501)), kIOReturnSuccess);  // any user may update
}

TEST_F(FirmwareUpdateServiceTest, ADeadClientFreesTheBoard)
{
    io_connect_t first = IO_OBJECT_NULL;
    close(connect);
    const task_port_t updater = task(501);
    ASSERT_EQ(open(kFirmwareUpdateService, &first, updater), kIOReturnSuccess);
    ASSERT_EQ(IOKitLib::Embedded::killTask(updater), kIOReturnSuccess);
    io_connect_t next = IO_OBJECT_NULL;
    EXPECT_EQ(open(kFirmwareUpdateService, &next), kIOReturnSuccess);
}

// The caller's memory is prepared during the call: a read into pages it cannot write, or an image from pages it
// cannot read, is refused before the controller sees it.
TEST_F(FirmwareUpdateServiceTest, MemoryTheKernelCannotReachForTheStepIsRefused)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    auto* pages = static_cast<uint8_t*>(mmap(nullptr, 2 * page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    mprotect(pages + page, page, PROT_NONE);
    const FirmwareUpdateBufferStruct readOnly = rangeOf(pages, 64);
    const FirmwareUpdateBufferStruct unreadable = rangeOf(pages + page, 64);
    EXPECT_EQ(call(kQueueRead, {1}, &readOnly), kIOReturnBadArgument);
    EXPECT_EQ(call(kQueueWrite, {1, 2011, 3, 7}, &unreadable), kIOReturnBadArgument);
    EXPECT_TRUE(FakeBoard::firmware().calls.empty());
    munmap(pages, 2 * page);
}
