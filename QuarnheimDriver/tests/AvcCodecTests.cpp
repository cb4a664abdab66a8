// The AVC codec's control as a codec driver reaches it through the codec nub: its control lines on the emulated
// box, the picture sizes and raster it programs, its memory timing, its interrupts, the loan of the read engines
// and word access to board memory through the moving BAR1 window.
#include <gmock/gmock.h>

#include <string.h>

#include <Emulator/EepromImage.h>

#include <DriverHelpers/AvcCodecDevice.h>
#include <DriverHelpers/VideoOutputDevice.h>

#include "BoardServicesFixture.h"

using namespace com_velnor_kdt_DriverHelpers;
using com_velnor_kdt_Quarnheim::BoardInterfaces;

namespace QuarnheimTest {
namespace {

// Board memory is reached one 8 MB window at a time, so an address divided by 8388608 gives the
// window the emulated box should report.
constexpr uint32_t kWindow = 8u << 20;

// Runs on the box made from the "codec" preset. The nub and the two interfaces taken from it are
// borrowed pointers, looked up anew for each test and never released here.
class AvcCodecTest : public BoardServicesTest {
protected:
    std::string boxes() const override { return "codec"; }

    void SetUp() override
    {
        // The base set-up has to come first, because the nub lookup below needs a driver that has
        // started and settled.
        BoardServicesTest::SetUp();
        // The lookup uses the HL40 class name and the cast goes to the class that codec drivers
        // know. A missing nub and one of another class both end as null, which the assertion
        // catches.
        m_nub = OSDynamicCast(com_velnor_kdt_AvcCodecDevice, nub("com_velnor_kdt_HL40AvcCodecDevice"));
        ASSERT_NE(m_nub, nullptr);
        m_codec = m_nub->getAvcCodecInterfacePointer();
        m_memory = m_nub->getOnboardMemoryMapperInterfacePointer();
        ASSERT_NE(m_codec, nullptr);
        ASSERT_NE(m_memory, nullptr);
    }

    // Reads the emulated memory directly and not through the window, so a write through the mapper
    // is checked independently of the mapper's own read. There is no range check: the address and
    // the three bytes after it must lie inside the board's memory.
    uint32_t boardWord(uint32_t address)
    {
        uint32_t word = 0;
        memcpy(&word, box().boardMemory() + address, 4);
        return word;
    }

    com_velnor_kdt_AvcCodecDevice* m_nub = nullptr;
    AvcCodecInterface* m_codec = nullptr;
    OnboardMemoryMapperInterface* m_memory = nullptr;
};

class StandardBoxCodecTest : public BoardServicesTest {};

TEST_F(StandardBoxCodecTest, BoardWithoutCodecHasNoCodecPartsAndIgnoresEncodingPriority)
{
    EXPECT_EQ(nub("com_velnor_kdt_HL40AvcCodecDevice"), nullptr);
    EXPECT_EQ(fullDriver()->getAvcCodecController(), nullptr);
    EXPECT_EQ(fullDriver()->getOnboardMemoryMapper(), nullptr);
    // Selector 34 is the call that sets the encoding priority on a codec box. With no controller
    // to take the value it must still report success.
    IOUserClient* settings = open(findService("com_velnor_kdt_HL40UserSettingsDevice"));
    EXPECT_EQ(call(settings, 34, {1}).result, kIOReturnSuccess);
}

TEST_F(AvcCodecTest, CodecNubIsPublishedLastAndHandsOutTheBoardsObjects)
{
    EXPECT_EQ(clientClasses(fullDriver()).back(), "com_velnor_kdt_HL40AvcCodecDevice");
    // Pointers are compared, not contents: the nub must hand out the very objects the driver uses,
    // since state such as the video token is shared through them.
    EXPECT_EQ(m_codec, fullDriver()->getAvcCodecController());
    EXPECT_EQ(m_memory, fullDriver()->getOnboardMemoryMapper());
    const BoardInterfaces& board = fullDriver()->getBoardInterfaces();
    EXPECT_EQ(m_nub->getGpdmaInterfacePointer(), board.generalPurposeDMA);
    EXPECT_EQ(m_nub->getMemoryManagerInterfacePointer(), board.memoryManager);
    EXPECT_EQ(m_nub->getScalerInterfacePointer(), board.scaler);
    EXPECT_EQ(m_nub->getExclusiveAccessInterfacePointer(), board.videoExclusiveAccess);
}

TEST_F(AvcCodecTest, EncodingPriorityComesFromTheUserSettings)
{
    IOUserClient* settings = open(findService("com_velnor_kdt_HL40UserSettingsDevice"));
    EXPECT_FALSE(m_codec->getPriorityToEncoding());
    ASSERT_EQ(call(settings, 34, {1}).result, kIOReturnSuccess);
    EXPECT_TRUE(m_codec->getPriorityToEncoding());
    // Going back to 0 shows that the setting follows each call and is not a latch that can only be
    // turned on.
    ASSERT_EQ(call(settings, 34, {0}).result, kIOReturnSuccess);
    EXPECT_FALSE(m_codec->getPriorityToEncoding());
}

TEST_F(AvcCodecTest, ControlLinesReachTheBox)
{
    onWorkLoop([&] {
        // The argument is the state of the reset line: false releases it, which the box then
        // reports as running.
        m_codec->resetCodecPath(false);
        m_codec->resetCodec(false);
        m_codec->setLedState(true);
        m_codec->signalHostToCodecDoorbell();
        m_codec->signalHostToCodecDoorbell();
    });
    Emulator::CodecState state = box().codecState();
    EXPECT_TRUE(state.pathRunning);
    EXPECT_TRUE(state.codecRunning);
    EXPECT_TRUE(state.statusLightOn);
    EXPECT_EQ(state.doorbells, 2u);
    // Bit 0 must be low again after a ring. Together with the count of 2 this shows two separate
    // pulses and not one long level.
    EXPECT_EQ(box().peekRegister(46) & 1, 0u) << "each doorbell is one pulse";

    // The emulator's window moves only while it is held in reset; a codec reset pulses it.
    onWorkLoop([&] {
        m_codec->resetNandFlashEmulator(true);
        m_codec->setNandFlashEmultatorAddress(0x6000000, 0x1000000);
        m_codec->resetNandFlashEmulator(false);
        // This second address comes after the reset was released, so it must have no effect. Had
        // it been taken, the checks below would find 32 and 2.
        m_codec->setNandFlashEmultatorAddress(0x2000000, 0x800000);
        m_codec->setLedState(false);
        m_codec->resetCodec(true);
    });
    state = box().codecState();
    // 0x6000000 is 96 times 1 MB, and the size 0x1000000 is 16 MB, or 4 units of 4 MB.
    EXPECT_EQ(state.nandWindowBaseMB, 96u);
    EXPECT_EQ(state.nandWindowSize4MB, 4u);
    EXPECT_TRUE(state.nandEmulatorRunning);
    EXPECT_FALSE(state.codecRunning);
    EXPECT_FALSE(state.statusLightOn);
}

TEST_F(AvcCodecTest, PictureSizesAlignToWhatTheCodecTakes)
{
    // The same number is tried as a width and as a height. Heights round up to a multiple of 16
    // and are at least 176, so 481 gives 496. Widths go up to the next one of a set, so 481 gives
    // 640, and they stop at 1920, which is why 2000 comes back smaller.
    const struct {
        int size;
        int width;
        int height;
    } cases[] = {{100, 320, 176}, {320, 320, 320}, {480, 480, 480}, {481, 640, 496},
                 {720, 720, 720}, {721, 960, 736}, {1920, 1920, 1920}, {2000, 1920, 2000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(m_codec->getAlignedWidth(c.size), c.width);
        EXPECT_EQ(m_codec->getAlignedHeight(c.size), c.height);
    }
}

TEST_F(AvcCodecTest, CodecRasterIsProgrammedOnTheSecondaryReadEngine)
{
    // Kept so that the refused call can be shown to leave the raster register alone.
    const uint32_t rasterBefore = box().peekRegister(143);
    bool accepted = true;
    // 1921 is one pixel wider than the widest picture. The flag starts as true, so the check also
    // fails if the call never runs.
    onWorkLoop([&] { accepted = m_codec->setCodecDmaResolution(1921, 1080, false, false); });
    EXPECT_FALSE(accepted);
    EXPECT_EQ(box().peekRegister(143), rasterBefore);

    onWorkLoop([&] { accepted = m_codec->setCodecDmaResolution(720, 480, true, false); });
    EXPECT_TRUE(accepted);
    // The width sits in the low half and the height in the high half. With the third argument
    // true, 480 lines are programmed as 240.
    EXPECT_EQ(box().peekRegister(143), 720u | 240u << 16);
    EXPECT_EQ(box().peekRegister(153) & 0x07FF07FF, 720u | 240u << 16);
    EXPECT_EQ(box().peekRegister(145), 720u | 240u << 16);
    EXPECT_EQ(box().peekRegister(147), 224u | 22u << 16) << "a 3.3 ms picture needs no wider blanking";
    // The totals are the sum of the parts in registers 143, 147 and 146: 720 + 224 + 4 = 948
    // across and 240 + 22 + 2 = 264 down.
    EXPECT_EQ(box().peekRegister(148), 948u | 264u << 16);
    EXPECT_EQ(box().peekRegister(146), 0x20004u);
    // The mask keeps the low 11 bits, which hold half the width, and also bits 29 and 31, which
    // must be clear.
    EXPECT_EQ(box().peekRegister(156) & 0xA00007FF, 360u);
    const uint32_t control2 = box().peekRegister(157);
    EXPECT_EQ(control2 & 0x101F1, 0x101F1u) << "running, no standard, codec raster";

    // A small picture is stretched to the least height and its blanking widened until it takes 3 ms.
    onWorkLoop([&] { accepted = m_codec->setCodecDmaResolution(320, 120, false, false); });
    EXPECT_EQ(box().peekRegister(143), 320u | 176u << 16);
    // The low 12 bits are the horizontal blanking, widened here from the 224 of the larger picture
    // to 804.
    EXPECT_EQ(box().peekRegister(147) & 0xFFF, 804u);
}

TEST_F(AvcCodecTest, CodecInterruptsReachTheirOwnHandlers)
{
    struct Counter : InterruptHandler {
        int calls = 0;
        void handleSecondaryInterrupt(const InterruptDispatcher*) override { ++calls; }
    } general, commandLoad, endOfCommand;
    m_codec->registerInterruptCallback(&general, kInterruptTypeSecondary);
    m_codec->registerCmdldInterrupt(&commandLoad);
    m_codec->registerEocInterrupt(&endOfCommand);
    // The expected counts are running totals, not calls per row. Bit 4 adds one command load call,
    // bit 14 one end of command call and bit 7 one general call, so each row also proves that the
    // other two handlers stayed quiet.
    const struct {
        uint32_t bit;
        int general;
        int commandLoad;
        int endOfCommand;
    } stimuli[] = {{1u << 4, 0, 1, 0}, {1u << 14, 0, 1, 1}, {1u << 7, 1, 1, 1}};
    for (const auto& s : stimuli) {
        box().raiseInterrupt(s.bit);
        // Time stands still while the test thread runs, so this sleep is what lets the interrupt
        // be delivered before the counts are read.
        sleepMS(1);
        EXPECT_EQ(general.calls, s.general);
        EXPECT_EQ(commandLoad.calls, s.commandLoad);
        EXPECT_EQ(endOfCommand.calls, s.endOfCommand);
    }
    // The handlers are locals of this test and must be unregistered before it returns, or the
    // driver would keep pointers to dead objects. Raising all three bits afterwards must leave the
    // sum at 3.
    m_codec->unregisterInterruptCallback(&general, kInterruptTypeSecondary);
    m_codec->unregisterCmdldInterrupt(&commandLoad);
    m_codec->unregisterEocInterrupt(&endOfCommand);
    box().raiseInterrupt(1u << 4 | 1u << 7 | 1u << 14);
    sleepMS(1);
    EXPECT_EQ(general.calls + commandLoad.calls + endOfCommand.calls, 3);
}

TEST_F(AvcCodecTest, CodecBorrowsTheReadEnginesFromTheOutputs)
{
    auto* output = OSDynamicCast(com_velnor_kdt_VideoOutputDevice, nub("com_velnor_kdt_HL40VideoOutputDevice"));
    ASSERT_NE(output, nullptr);
    VideoReadDMAInterface* secondary = output->getSecondaryReadDMAInterface();
    ASSERT_NE(secondary, nullptr);
    // The HDMI output has to be on at the start, otherwise finding it off during the loan would
    // prove nothing.
    ASSERT_TRUE(box().outputConnectors().hdmi.enabled);

    EXPECT_EQ(m_nub->reserveCodecDmaInterfacePointer(), secondary);
    // Only the secondary engine is handed over, yet the outputs lose both until the loan ends.
    EXPECT_EQ(output->getMainReadDMAInterface(), nullptr);
    EXPECT_EQ(output->getSecondaryReadDMAInterface(), nullptr);
    EXPECT_FALSE(box().outputConnectors().hdmi.enabled);
    // The loan is not counted: a second request gets null, and the single return below ends it.
    EXPECT_EQ(m_nub->reserveCodecDmaInterfacePointer(), nullptr);

    m_nub->unreserveCodecDmaInterfacePointer();
    EXPECT_EQ(output->getSecondaryReadDMAInterface(), secondary);
    EXPECT_NE(output->getMainReadDMAInterface(), nullptr);
    EXPECT_TRUE(box().outputConnectors().hdmi.enabled);
}

TEST_F(AvcCodecTest, WordsReachBoardMemoryThroughTheMovingWindow)
{
    m_memory->writeToOnBoardMem(kWindow + 16, 0x11223344);
    EXPECT_EQ(box().codecState().memoryWindow, 1u);
    EXPECT_EQ(boardWord(kWindow + 16), 0x11223344u);
    m_memory->writeToOnBoardMem(20, 0x55667788);
    EXPECT_EQ(box().codecState().memoryWindow, 0u);
    // An address inside a word is rounded down to the word's start, so adding 3 still reads the
    // word at 16 in window 1.
    EXPECT_EQ(m_memory->readFromOnBoardMem(kWindow + 16 + 3), 0x11223344u) << "the word that holds the address";
    EXPECT_EQ(box().codecState().memoryWindow, 1u);

    uint32_t words[3] = {1, 2, 3};
    // The first word is the last of window 2 and the other two are the first of window 3, so the
    // window has to move in the middle of the transfer.
    m_memory->writeToOnBoardMem(3 * kWindow - 4, words, sizeof(words));
    EXPECT_EQ(boardWord(3 * kWindow - 4), 1u);
    EXPECT_EQ(boardWord(3 * kWindow + 4), 3u);
    uint32_t back[3] = {};
    // 11 bytes hold two whole words. The 3 left over are not read, so the last element keeps its
    // zero.
    m_memory->readFromOnBoardMem(3 * kWindow - 4, back, 11);
    EXPECT_THAT(back, ::testing::ElementsAre(1u, 2u, 0u)) << "whole words only";
    m_memory->readFromOnBoardMem(0, back, 3);
    EXPECT_THAT(back, ::testing::ElementsAre(1u, 2u, 0u));
}

// A fill of 6 bytes changes the first word and the first two bytes of the second, nothing past them.
TEST_F(AvcCodecTest, FillChangesExactlyTheBytesAsked)
{
    // The filler makes every byte that the fill should leave alone recognisable.
    memset(box().boardMemory() + 0x100, 0xEE, 12);
    // The pattern is laid down low byte first and starts again at each word, so 6 bytes come out
    // as D4 C3 B2 A1 D4 C3.
    m_memory->resetOnBoardMem(0x100, 0xA1B2C3D4, 6);
    const uint8_t* bytes = box().boardMemory() + 0x100;
    EXPECT_THAT(std::vector<uint8_t>(bytes, bytes + 12),
                ::testing::ElementsAre(0xD4, 0xC3, 0xB2, 0xA1, 0xD4, 0xC3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE));
    m_memory->resetOnBoardMem(0x200, 0xFFFFFFFF, 0);
    EXPECT_EQ(boardWord(0x200), 0u);
}

// A window that never settles and a box gone from the bus end the wait: reads give all ones, writes are dropped.
TEST_F(AvcCodecTest, WindowThatNeverSettlesEndsTheWait)
{
    for (bool removed : {false, true}) {
        SCOPED_TRACE(removed);
        // The word starts as zero, so finding zero after the write below shows that the write was
        // dropped.
        memset(box().boardMemory() + 64, 0, 4);
        Emulator::Faults faults;
        faults.memoryWindowStuckBusy = !removed;
        faults.removed = removed;
        box().setFaults(faults);
        EXPECT_EQ(m_memory->readFromOnBoardMem(64), 0xFFFFFFFFu);
        m_memory->writeToOnBoardMem(64, 0x12345678);
        EXPECT_EQ(boardWord(64), 0u);
        EXPECT_TRUE(log.contains("the onboard memory window is not ready"));
        box().setFaults({});
        // Recovery is checked for the stuck window only; the pass with the removed box ends here.
        if (removed) {
            break;
        }
        m_memory->writeToOnBoardMem(64, 0x12345678);
        EXPECT_EQ(boardWord(64), 0x12345678u) << "works again once the window settles";
    }
}

}  // namespace

// The memory timing of a codec box whose EEPROM sets its own timing byte and variant.
class CodecEepromTest : public DriverTest {
protected:
    // No box is plugged at the start, because the test plugs one of its own for each case.
    std::string boxes() const override { return "none"; }
};

TEST_F(CodecEepromTest, MemoryTimingFollowsTheTimingByteAndVariant)
{
    // The timing byte is 0x30 in all three cases. Revision 2 shows it twice in word 4, as
    // 0x3030C8, while revision 1 keeps 0x2020C8. Variant 1 changes word 6 only together with
    // revision 2.
    const struct {
        uint8_t revision;
        uint8_t variant;
        uint32_t word4;
        uint32_t word6;
    } cases[] = {{2, 0, 0x3030C8, 0x1000000A}, {2, 1, 0x3030C8, 0x10000002}, {1, 1, 0x2020C8, 0x1000000A}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(index);
        Emulator::BoxConfig config = preset("codec");
        // Boxes from earlier passes are not unplugged here, so each gets its own name, from box0
        // to box2.
        config.name = "box" + std::to_string(index++);
        Emulator::EepromOptions options;
        options.revision = c.revision;
        options.codecTiming = 0x30;
        config.eeprom = Emulator::makeEepromImage(options);
        config.eeprom[231] = c.variant;
        // The variant byte was changed after the image was made, so the CRC is computed again and
        // stored low byte first. Otherwise it would not match the contents.
        const uint16_t crc = Emulator::eepromCrc(config.eeprom);
        config.eeprom[254] = uint8_t(crc);
        config.eeprom[255] = uint8_t(crc >> 8);
        auto* driver = OSDynamicCast(com_velnor_kdt_HL40Driver, plugBox(config));
        ASSERT_NE(driver, nullptr);
        ASSERT_NE(driver->getAvcCodecController(), nullptr);
        DramTimingStruct timing{};
        driver->getAvcCodecController()->getDramTiming(&timing);
        EXPECT_EQ(timing.words[4], c.word4);
        EXPECT_EQ(timing.words[5], c.word4);
        EXPECT_EQ(timing.words[6], c.word6);
    }
}

}  // namespace QuarnheimTest
