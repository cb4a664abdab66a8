// The WYSIWYG service from user space: its one selector returns the whole 4-byte record.
#include "ServiceTest.h"

#include <cstring>

namespace {

constexpr char kWYSIWYGService[] = "com_velnor_kdt_WYSIWYGDevice";
constexpr uint32_t kGetWYSIWYGInfo = 0;

}  // namespace

TEST_F(ServiceTest, WYSIWYGReturnsTheStoredRecordAndZerosWithoutOne)
{
    const io_connect_t connect = open(kWYSIWYGService, task(501));
    const WYSIWYGInfo stored = {5, 1, 0};
    FakeBoard::setWYSIWYGRecord(&stored);
    uint8_t bytes[4];
    size_t size = sizeof(bytes);
    ASSERT_EQ(IOConnectCallStructMethod(connect, kGetWYSIWYGInfo, nullptr, 0, bytes, &size), kIOReturnSuccess);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::memcmp(bytes, "\x05\x00\x01\x00", 4), 0);

    // The board sets only the format then; the rest of the record is still written, as zeros, whatever the
    // output buffer held.
    FakeBoard::setWYSIWYGRecord(nullptr);
    EXPECT_EQ(FakeBoard::callWithStaleOutput(kWYSIWYGService, kGetWYSIWYGInfo, {}, 4), std::vector<uint8_t>(4, 0));

    size = 3;
    EXPECT_EQ(IOConnectCallStructMethod(connect, kGetWYSIWYGInfo, nullptr, 0, bytes, &size), kIOReturnBadArgument);
    size = 4;
    EXPECT_NE(IOConnectCallStructMethod(connect, 1, nullptr, 0, bytes, &size), kIOReturnSuccess);
}
