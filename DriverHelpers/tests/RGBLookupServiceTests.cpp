// The RGB-lookup service from user space: its ten selectors with their sizes, a nub without a controller, and
// the calibrating flag when clients go away.
#include "ServiceTest.h"

#include <cstring>
#include <numeric>

namespace {

constexpr char kRGBLookupService[] = "com_velnor_kdt_RGBLookupDevice";

class RGBLookupServiceTest : public ServiceTest {
protected:
    // With 0 outputs a null count pointer goes along with the null buffer. The count is a local
    // copy, so the number of values written back does not reach the caller.
    static IOReturn scalars(io_connect_t connect, uint32_t selector, std::vector<uint64_t> in, uint32_t outputs = 0,
                            uint64_t* out = nullptr)
    {
        return IOConnectCallScalarMethod(connect, selector, in.data(), uint32_t(in.size()), out,
                                         outputs ? &outputs : nullptr);
    }

    // `outSize` goes in as the room offered, but as a local copy, so a size written back is lost
    // to the caller; the tests check the result code and the bytes instead.
    static IOReturn structure(io_connect_t connect, uint32_t selector, const void* in, size_t inSize, void* out,
                              size_t outSize)
    {
        return IOConnectCallStructMethod(connect, selector, in, inSize, out, out ? &outSize : nullptr);
    }

    // IOKit finishes off a closed connection or a dead task asynchronously. With no time limit
    // given, this waits until that work has settled, so the flag can be read afterwards.
    static void waitQuiet() { IOKitWaitQuiet(kIOMasterPortDefault, nullptr); }
};

class RGBLookupWithoutControllerTest : public RGBLookupServiceTest {
protected:
    bool withRGBController() const override { return false; }
};

}  // namespace

TEST_F(RGBLookupServiceTest, TablesProcampAndMatricesReachTheController)
{
    const io_connect_t connect = open(kRGBLookupService, task(501));
    uint64_t settings[2] = {};
    ASSERT_EQ(scalars(connect, kRGBLookupValidateUserSettings, {}, 2, settings), kIOReturnSuccess);
    EXPECT_EQ(settings[0], 1u);
    EXPECT_EQ(settings[1], 1u);

    // Four scalars, each cut to its low 32 bits.
    ASSERT_EQ(scalars(connect, kRGBLookupSetProcamp, {0xFFFFFFFF, 5000, 0x100001388, 4999}), kIOReturnSuccess);
    const FakeBoard::RGBRecord procamp = FakeBoard::rgb();
    // 0xFFFFFFFF keeps its bits and reads as -1 once signed, and 0x100001388 loses its 33rd bit:
    // 0x1388 is 5000.
    EXPECT_EQ(std::vector<int>(procamp.procamp, procamp.procamp + 4), (std::vector<int>{-1, 5000, 5000, 4999}));

    // Red, green and blue stand in the same order here, in the getters and in the controller's
    // tables, so one index serves all three.
    const uint32_t setters[] = {kRGBLookupSetRedLookupTable, kRGBLookupSetGreenLookupTable,
                                kRGBLookupSetBlueLookupTable};
    const uint32_t getters[] = {kRGBLookupGetRedLookupTable, kRGBLookupGetGreenLookupTable,
                                kRGBLookupGetBlueLookupTable};
    for (int colour = 0; colour < 3; ++colour) {
        SCOPED_TRACE(colour);
        RGBLookupUserClientTable table;
        // Each colour gets its own run, starting at 0, 7 or 14, so a table sent to or read from
        // the wrong colour would not match.
        std::iota(table.entries, table.entries + 1024, uint16_t(colour * 7));
        ASSERT_EQ(structure(connect, setters[colour], &table, sizeof(table), nullptr, 0), kIOReturnSuccess);
        // Looking at the controller first keeps a setter and a getter that miss in the same way
        // from passing together.
        const FakeBoard::RGBRecord loaded = FakeBoard::rgb();
        EXPECT_EQ(std::memcmp(&loaded.tables[colour], &table, sizeof(table)), 0);
        RGBLookupUserClientTable back = {};
        ASSERT_EQ(structure(connect, getters[colour], nullptr, 0, &back, sizeof(back)), kIOReturnSuccess);
        EXPECT_EQ(std::memcmp(&back, &table, sizeof(table)), 0);
    }

    RGBLookupUserClientYCbCrToRGBCoefficientsForAD9889B matrices;
    // The 24 values run through both 3 by 4 matrices: 1 to 12 in the standard one, 13 to 24 in the
    // high one, so the last, at [2][3], is 13 + 2 * 4 + 3 = 24.
    std::iota(&matrices.standardDefinition[0][0], &matrices.standardDefinition[0][0] + 24, uint16_t(1));
    ASSERT_EQ(structure(connect, kRGBLookupSetYCbCrToRGBCoefficients, &matrices, sizeof(matrices), nullptr, 0),
              kIOReturnSuccess);
    const FakeBoard::RGBRecord loaded = FakeBoard::rgb();
    EXPECT_EQ(loaded.coefficients.standardDefinition[0][0], 1);
    EXPECT_EQ(loaded.coefficients.highDefinition[0][0], 13);
    EXPECT_EQ(loaded.coefficients.highDefinition[2][3], 24);
}

TEST_F(RGBLookupServiceTest, StructuresOfTheWrongSizeAreRefused)
{
    const io_connect_t connect = open(kRGBLookupService);
    std::vector<uint8_t> bytes(2049, 0x11);
    // A table is 1024 entries of 2 bytes, 2048 in all, so these sizes are one byte short and one
    // byte long. Below, 47 is one less than the 48 bytes of 24 coefficients.
    for (size_t size : {2047, 2049}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(structure(connect, kRGBLookupSetRedLookupTable, bytes.data(), size, nullptr, 0),
                  kIOReturnBadArgument);
        EXPECT_EQ(structure(connect, kRGBLookupGetBlueLookupTable, nullptr, 0, bytes.data(), size),
                  kIOReturnBadArgument);
    }
    EXPECT_EQ(structure(connect, kRGBLookupSetYCbCrToRGBCoefficients, bytes.data(), 47, nullptr, 0),
              kIOReturnBadArgument);
    EXPECT_EQ(scalars(connect, kRGBLookupSetProcamp, {0, 5000, 5000}), kIOReturnBadArgument);
    // An accepted table would have left 0x1111 here from the 0x11 filler.
    EXPECT_EQ(FakeBoard::rgb().tables[0].entries[0], 0);
}

TEST_F(RGBLookupWithoutControllerTest, EverySelectorIsNotReadyUntilTheBoardGivesItsController)
{
    const io_connect_t connect = open(kRGBLookupService);
    RGBLookupUserClientTable table = {};
    RGBLookupUserClientYCbCrToRGBCoefficientsForAD9889B matrices = {};
    uint64_t out[2] = {};
    // The sizes and counts are right for each selector, so the absent controller is what they are
    // refused for. The calls run in the order written, and all of them before the first check.
    const IOReturn results[] = {
        scalars(connect, kRGBLookupValidateUserSettings, {}, 2, out),
        scalars(connect, kRGBLookupSetIsCalibrating, {1}),
        scalars(connect, kRGBLookupSetProcamp, {0, 5000, 5000, 5000}),
        structure(connect, kRGBLookupGetRedLookupTable, nullptr, 0, &table, sizeof(table)),
        structure(connect, kRGBLookupSetRedLookupTable, &table, sizeof(table), nullptr, 0),
        structure(connect, kRGBLookupGetGreenLookupTable, nullptr, 0, &table, sizeof(table)),
        structure(connect, kRGBLookupSetGreenLookupTable, &table, sizeof(table), nullptr, 0),
        structure(connect, kRGBLookupGetBlueLookupTable, nullptr, 0, &table, sizeof(table)),
        structure(connect, kRGBLookupSetBlueLookupTable, &table, sizeof(table), nullptr, 0),
        structure(connect, kRGBLookupSetYCbCrToRGBCoefficients, &matrices, sizeof(matrices), nullptr, 0),
    };
    for (IOReturn result : results) {
        EXPECT_EQ(result, kIOReturnNotReady);
    }

    // The board's first controller stays; a second one is ignored.
    EXPECT_TRUE(FakeBoard::giveRGBController());
    EXPECT_FALSE(FakeBoard::giveSecondRGBController());
    // The connection opened before the controller arrived works now without being reopened.
    EXPECT_EQ(scalars(connect, kRGBLookupSetIsCalibrating, {1}), kIOReturnSuccess);
    EXPECT_EQ(FakeBoard::rgb().calibrating, 1u);
}

TEST_F(RGBLookupServiceTest, ClosingClearsTheCalibratingFlagOnlyForTheClientThatSetIt)
{
    const io_connect_t calibration = open(kRGBLookupService, task(501));
    const io_connect_t agent = open(kRGBLookupService);
    ASSERT_EQ(scalars(calibration, kRGBLookupSetIsCalibrating, {1}), kIOReturnSuccess);

    // The agent goes first while the flag is set, so a clear on any close would show here.
    close(agent);
    waitQuiet();
    EXPECT_EQ(FakeBoard::rgb().calibrating, 1u) << "a client that never set it leaves it alone";

    close(calibration);
    waitQuiet();
    EXPECT_EQ(FakeBoard::rgb().calibrating, 0u);
}

TEST_F(RGBLookupServiceTest, ACalibrationProgramThatDiesLeavesNoCalibratingState)
{
    const task_port_t calibrationTask = task(501);
    const io_connect_t calibration = open(kRGBLookupService, calibrationTask);
    ASSERT_EQ(scalars(calibration, kRGBLookupSetIsCalibrating, {1}), kIOReturnSuccess);
    // The program makes no close call of its own: the flag has to be cleared through the end of
    // its task.
    ASSERT_EQ(IOKitLib::Embedded::killTask(calibrationTask), kIOReturnSuccess);
    waitQuiet();
    EXPECT_EQ(FakeBoard::rgb().calibrating, 0u);
}
