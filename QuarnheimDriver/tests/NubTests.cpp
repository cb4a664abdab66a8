// The nubs: what they hand out, the WYSIWYG copy, register access routing, the read-engine reservations.
#include <gmock/gmock.h>

#include <string.h>

#include "DriverFixture.h"
#include "HL40RegisterAccessDevice.h"
#include "HL40VideoOutputDevice.h"
#include "HL40VideoReadDMAReservation.h"
#include "HL40WYSIWYGDevice.h"

using namespace com_velnor_kdt_DriverHelpers;

namespace QuarnheimTest {
namespace {

using NubTest = DriverTest;

TEST_F(NubTest, VideoOutputNubHandsOutTheBoardsObjects)
{
    com_velnor_kdt_HL40Driver* driver = fullDriver();
    auto* videoOutput =
        OSDynamicCast(com_velnor_kdt_HL40VideoOutputDevice, nub("com_velnor_kdt_HL40VideoOutputDevice"));
    ASSERT_NE(videoOutput, nullptr);
    const com_velnor_kdt_Quarnheim::BoardInterfaces& board = driver->getBoardInterfaces();
    EXPECT_EQ(videoOutput->getClockInterface(), board.clock);
    EXPECT_EQ(videoOutput->getScalerInterface(), board.scaler);
    EXPECT_EQ(videoOutput->getAudioReadDMAInterfacePointer(), board.audioReadDMA);
    com_velnor_kdt_HL40VideoReadDMAReservation* main = driver->getMainReadDMAReservation();
    // Holds with or without a reservation object: when the driver has none, the nub has to hand
    // out a null engine as well.
    EXPECT_EQ(videoOutput->getMainReadDMAInterface(), main ? main->getPtr() : nullptr);

    ASSERT_NE(videoOutput->getGPIOInterface(), nullptr);
    videoOutput->getGPIOInterface()->setGPIO(2, true);
    // GPIO 2 appears as bit 2 of the register, 1 << 2 = 0x4, which shows that the interface
    // reaches the board and is not just a non-null pointer.
    EXPECT_EQ(box().peekRegister(56) & 0x4, 0x4u);
}

TEST_F(NubTest, WYSIWYGNubWithoutARecordWritesZeros)
{
    com_velnor_kdt_HL40Driver* driver = fullDriver();
    // This nub is created by hand, so the test goes through the whole life cycle itself: init,
    // attach and start here, terminate and release at the end.
    auto* wysiwyg = OSTypeAlloc(com_velnor_kdt_HL40WYSIWYGDevice);
    ASSERT_TRUE(wysiwyg->init());
    ASSERT_TRUE(wysiwyg->attach(driver));
    ASSERT_TRUE(wysiwyg->start(driver));
    WYSIWYGInfo info;
    // Filled with a non-zero pattern first, so zeros found afterwards must have been written by
    // the call.
    memset(&info, 0xEE, sizeof(info));
    EXPECT_EQ(wysiwyg->getWYSIWYGInfo(&info), kIOReturnSuccess);
    uint8_t bytes[4];
    memcpy(bytes, &info, sizeof(bytes));
    EXPECT_THAT(bytes, ::testing::Each(0));
    // Synchronous termination completes before it returns; only then does the test give up the
    // reference it got from the allocation.
    wysiwyg->terminate(kIOServiceSynchronous);
    wysiwyg->release();
}

// Safe mode lists the register file alone; the full driver adds its ten chips.
TEST_F(NubTest, RegisterAccessListsTheChipsOfTheDriverAndRefusesOtherIndexes)
{
    const struct {
        const char* preset;
        uint32_t components;
    } cases[] = {{"standard", 11}, {"safe", 1}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.preset);
        // Each row boots its own machine, so the register checked below starts from zero both
        // times.
        bootMachine(row.preset);
        auto* access = OSDynamicCast(com_velnor_kdt_HL40RegisterAccessDevice,
                                     nub("com_velnor_kdt_HL40RegisterAccessDevice"));
        ASSERT_NE(access, nullptr);
        uint32_t count = 0;
        access->getNumberOfComponent(&count);
        EXPECT_EQ(count, row.components);
        RegisterAccessParameters record = {0x004, 0x55, 0xFF};
        HardwareComponentInfo info = {};
        // Components count from 0, so the count is the first index that does not exist: 11 with
        // the full driver, 1 in safe mode.
        access->getComponentInfo(row.components, &info);
        EXPECT_TRUE(log.contains("Component " + std::to_string(row.components) + " does not exist"));
        // The refused write goes first, while register 112 is still 0. The same record sent to
        // component 0 then changes it to 0x55, which proves that the index alone stopped the first
        // one.
        access->write(row.components, &record, 1);
        EXPECT_EQ(box().peekRegister(112), 0u);
        access->write(0, &record, 1);
        EXPECT_EQ(box().peekRegister(112), 0x55u);
    }
}

// The reservation test only compares this object's address. The empty overrides are there because
// the interface cannot be instantiated without them.
class FakeReadEngine : public VideoReadDMAInterface {
public:
    void enable(bool) override {}
    bool isVideoFormatSupported(VideoFormatEnum) const override { return true; }
    bool setVideoFormat(VideoFormatEnum) override { return true; }
    void setStillMode(VideoOutputStillModeEnum) override {}
    void setStillModeAndVideoFormat(VideoOutputStillModeEnum, VideoFormatEnum) override {}
    void sendReadCommand(uint32_t, VideoDMALineModeEnum) override {}
    void forceDmaColor(bool) override {}
    void sendAsynchReadCommand(uint32_t, VideoFormatEnum, VideoDMALineModeEnum, VideoFieldEnum) override {}
};

TEST(ReadDMAReservationTest, ReservedEngineIsHiddenUntilGivenBack)
{
    // The engine lives on the stack, so the reservation may point at it but must not free it.
    FakeReadEngine engine;
    auto* reservation = OSTypeAlloc(com_velnor_kdt_HL40VideoReadDMAReservation);
    ASSERT_TRUE(reservation->init(&engine));
    EXPECT_EQ(reservation->getPtr(), &engine);
    // The first reserve hands the engine to its caller. Until unreserve, getPtr and a second
    // reserve both return null, so there is one holder at a time.
    EXPECT_EQ(reservation->reserve(), &engine);
    EXPECT_EQ(reservation->getPtr(), nullptr);
    EXPECT_EQ(reservation->reserve(), nullptr);
    reservation->unreserve();
    EXPECT_EQ(reservation->getPtr(), &engine);
    reservation->release();
}

}  // namespace
}  // namespace QuarnheimTest
