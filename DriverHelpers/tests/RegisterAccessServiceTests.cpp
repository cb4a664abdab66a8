// The register-access service from user space: its four selectors, their refusals, and who may open it.
#include "ServiceTest.h"

#include <DriverHelpers/RegisterAccessTypes.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

using namespace com_velnor_kdt_DriverHelpers;

namespace {

constexpr char kRegisterAccessService[] = "com_velnor_kdt_RegisterAccessDevice";
enum : uint32_t { kGetNumberOfComponent = 0, kGetComponentInfo = 1, kRead = 2, kWrite = 3 };

class RegisterAccessServiceTest : public ServiceTest {
protected:
    // The base sets up first, since the service has to exist before it can be opened. Task 0 is
    // one that the service admits.
    void SetUp() override
    {
        ServiceTest::SetUp();
        connect = open(kRegisterAccessService, task(0));
    }

    // The same buffer serves as input and output, so the values come back in the records that
    // named the addresses. `inBytes` is given apart from `count` so that tests can make the two
    // disagree; `outBytes` holds the room on entry and the size written on return.
    IOReturn read(uint64_t index, uint64_t count, std::vector<RegisterAccessParameters>& records, size_t inBytes,
                  size_t* outBytes)
    {
        const uint64_t scalars[] = {index, count};
        return IOConnectCallMethod(connect, kRead, scalars, 2, records.data(), inBytes, nullptr, nullptr,
                                   records.data(), outBytes);
    }

    IOReturn write(uint64_t index, uint64_t count, const std::vector<RegisterAccessParameters>& records,
                   size_t inBytes)
    {
        const uint64_t scalars[] = {index, count};
        return IOConnectCallMethod(connect, kWrite, scalars, 2, records.data(), inBytes, nullptr, nullptr, nullptr,
                                   nullptr);
    }

    io_connect_t connect = IO_OBJECT_NULL;
};

}  // namespace

TEST_F(RegisterAccessServiceTest, ListsTheComponentsAndRefusesAnIndexBeyondThem)
{
    uint64_t count = 0;
    uint32_t outputs = 1;
    ASSERT_EQ(IOConnectCallScalarMethod(connect, kGetNumberOfComponent, nullptr, 0, &count, &outputs),
              kIOReturnSuccess);
    EXPECT_EQ(count, FakeBoard::kComponentCount);

    HardwareComponentInfo info;
    // Filled with 0xEE so that the two strings match only if the service writes their terminating
    // NULs itself.
    std::memset(&info, 0xEE, sizeof(info));
    size_t size = sizeof(info);
    const uint64_t last = FakeBoard::kComponentCount - 1;
    ASSERT_EQ(IOConnectCallMethod(connect, kGetComponentInfo, &last, 1, nullptr, 0, nullptr, nullptr, &info, &size),
              kIOReturnSuccess);
    EXPECT_EQ(size, 144u);
    EXPECT_STREQ(info.fileName, "FAKE2.xml");
    EXPECT_STREQ(info.specDate, "2011-08-17");
    EXPECT_EQ(info.address, 0x42u);
    EXPECT_EQ(info.busType, uint32_t(kHardwareComponentBusI2C));

    // The first index past the end, and 2^32, which would turn into component 0 if it were cut to
    // 32 bits.
    for (uint64_t index : {uint64_t(FakeBoard::kComponentCount), uint64_t(1) << 32}) {
        size = sizeof(info);
        EXPECT_EQ(
            IOConnectCallMethod(connect, kGetComponentInfo, &index, 1, nullptr, 0, nullptr, nullptr, &info, &size),
            kIOReturnBadArgument);
    }
}

TEST_F(RegisterAccessServiceTest, WritesUnderTheMaskAndReadsBackInPlace)
{
    // Only the low 16 bits lie under the mask 0x0000FFFF: 0xAAAA0000 keeps its upper half and
    // takes 0x5678 from 0x12345678, giving 0xAAAA5678.
    FakeBoard::chipRegister(1, 3) = 0xAAAA0000;
    const std::vector<RegisterAccessParameters> writes = {{3, 0x12345678, 0x0000FFFF}, {4, 0xCAFEF00D, 0xFFFFFFFF}};
    ASSERT_EQ(write(1, 2, writes, 24), kIOReturnSuccess);
    EXPECT_EQ(FakeBoard::chipRegister(1, 3), 0xAAAA5678u);
    EXPECT_EQ(FakeBoard::chipRegister(1, 4), 0xCAFEF00Du);

    // The addresses are out of order to show that each value lands beside its own address. The 7
    // is a leftover that the read has to replace with register 5's 0.
    std::vector<RegisterAccessParameters> records = {{4, 0, 0}, {3, 0, 0}, {5, 7, 0}};
    size_t outBytes = 36;
    ASSERT_EQ(read(1, 3, records, 36, &outBytes), kIOReturnSuccess);
    EXPECT_EQ(outBytes, 36u);
    EXPECT_EQ(records[0].value, 0xCAFEF00Du);
    EXPECT_EQ(records[1].value, 0xAAAA5678u);
    EXPECT_EQ(records[2].value, 0u);
    EXPECT_EQ(records[2].address, 5u);

    // One record gives the call a real buffer pointer while count and sizes are 0; an empty batch
    // succeeds.
    std::vector<RegisterAccessParameters> none(1);
    outBytes = 0;
    EXPECT_EQ(read(0, 0, none, 0, &outBytes), kIOReturnSuccess);
    EXPECT_EQ(outBytes, 0u);
}

TEST_F(RegisterAccessServiceTest, BatchesLargerThanAnInlineStructureWork)
{
    // 400 records (4800 bytes) travel as memory descriptors of the caller's buffers.
    for (uint32_t address = 0; address < FakeBoard::kChipRegisters; ++address) {
        FakeBoard::chipRegister(0, address) = 0x100 + address;
    }
    std::vector<RegisterAccessParameters> records(400);
    for (size_t i = 0; i < records.size(); ++i) {
        // The addresses repeat every 16 registers, so record 17 reads register 1 (0x101) and
        // record 399 reads register 15 (0x10F).
        records[i] = {uint32_t(i % FakeBoard::kChipRegisters), 0, 0};
    }
    size_t outBytes = records.size() * 12;
    ASSERT_EQ(read(0, records.size(), records, records.size() * 12, &outBytes), kIOReturnSuccess);
    EXPECT_EQ(outBytes, 4800u);
    EXPECT_EQ(records[17].value, 0x101u);
    EXPECT_EQ(records[399].value, 0x100u + 399 % 16);
}

TEST_F(RegisterAccessServiceTest, RefusesCountsThatDoNotMatchTheStructuresAndTouchesNothing)
{
    struct Case {
        const char* what;
        uint64_t index;
        uint64_t count;
        size_t inBytes;
        size_t outBytes;
    };
    // At 12 bytes a record, (2^32 + 2) * 12 leaves 24 in the low 32 bits, and 0x4000000000000002 *
    // 12 is 3 * 2^64 + 24, which leaves 24 in 64 bits. Both would pass for the 24-byte buffers if
    // only the wrapped size were compared.
    const Case cases[] = {
        {"count 3 with a 24-byte input", 1, 3, 24, 36},
        {"count 2 with a 36-byte input", 1, 2, 36, 24},
        {"count whose size wraps in 32 bits", 1, (uint64_t(1) << 32) + 2, 24, 24},
        {"count whose size wraps in 64 bits", 1, 0x4000000000000002ull, 24, 24},
        {"component that does not exist", FakeBoard::kComponentCount, 2, 24, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each record would set all bits of register 3, so an accepted write would show in the
        // check below.
        std::vector<RegisterAccessParameters> records(3, {3, 0xFFFFFFFF, 0xFFFFFFFF});
        size_t outBytes = c.outBytes;
        EXPECT_EQ(read(c.index, c.count, records, c.inBytes, &outBytes), kIOReturnBadArgument);
        EXPECT_EQ(write(c.index, c.count, records, c.inBytes), kIOReturnBadArgument);
        EXPECT_EQ(FakeBoard::chipRegister(1, 3), 0u);
    }
    // A read whose output cannot take its records.
    std::vector<RegisterAccessParameters> records(3, {3, 0, 0});
    // Here the 36-byte input matches the count, and only the output falls short, with room for two
    // records.
    size_t outBytes = 24;
    EXPECT_EQ(read(1, 3, records, 36, &outBytes), kIOReturnBadArgument);
}

TEST_F(RegisterAccessServiceTest, OnlyAnAdministratorMayOpenIt)
{
    io_connect_t other = IO_OBJECT_NULL;
    EXPECT_EQ(open(kRegisterAccessService, &other, task(501)), kIOReturnBadArgument);
    // The same open with task 0 succeeds while the fixture's connection is still open, so the
    // refusal came from the task and not from a limit of one client.
    EXPECT_EQ(open(kRegisterAccessService, &other, task(0)), kIOReturnSuccess);
}

TEST_F(RegisterAccessServiceTest, RecordsTheCallerCannotReadAreRefusedAndNeverReachTheBoard)
{
    // 342 records (4104 bytes, out of line): wholly unreadable, and readable for their first page only.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t bytes = 342 * sizeof(RegisterAccessParameters);
    auto* pages = static_cast<unsigned char*>(
        mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    // Filled before the protection changes, as the last two pages cannot be written afterwards. A
    // record that got through would leave 0xAB in register 3.
    for (size_t i = 0; i < 3 * page / sizeof(RegisterAccessParameters); ++i) {
        const RegisterAccessParameters record = {3, 0xAB, 0xFFFFFFFF};
        std::memcpy(pages + i * sizeof record, &record, sizeof record);
    }
    mprotect(pages + page, 2 * page, PROT_NONE);
    // With 4096-byte pages, the second start leaves 4104 - 4096 = 8 bytes in the protected page,
    // so only the last record is cut off. A service that wrote records while still fetching them
    // would already have put 0xAB in the register.
    for (const unsigned char* records : {pages + page, pages}) {
        const uint64_t scalars[] = {1, 342};
        EXPECT_EQ(IOConnectCallMethod(connect, kWrite, scalars, 2, records, bytes, nullptr, nullptr, nullptr, nullptr),
                  kIOReturnBadArgument);
        EXPECT_EQ(FakeBoard::chipRegister(1, 3), 0u);
    }
    munmap(pages, 3 * page);
}
