// The exclusive-access tokens, the timecode readers and the RS-422 port's registers.
#include <atomic>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include <ChipLibrary/DravoRegisters.h>

#include "ExclusiveAccess.h"
#include "FakeRegisterWindow.h"
#include "RS422.h"
#include "TimecodeController.h"

using namespace com_velnor_kdt_ChipLibrary;
using com_velnor_kdt_DriverHelpers::TimecodeData;
using com_velnor_kdt_Quarnheim::ExclusiveAccess;
using com_velnor_kdt_Quarnheim::RS422;
using com_velnor_kdt_Quarnheim::TimecodeController;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

namespace QuarnheimTest {
namespace {

// The token is not re-entrant: the holder's own second take is refused as well. The refused
// release by b leaves a as holder, so a can still free the token once, after which b may take it.
// Owners are told apart by address; a and b hold the same value.
TEST(ExclusiveAccessTest, HeldTokenRefusesEveryTakerAndOnlyItsHolderFreesIt)
{
    ExclusiveAccess token;
    int a = 0;
    int b = 0;
    EXPECT_TRUE(token.take(&a));
    EXPECT_FALSE(token.take(&a));
    EXPECT_FALSE(token.take(&b));
    EXPECT_FALSE(token.release(&b));
    EXPECT_TRUE(token.release(&a));
    EXPECT_FALSE(token.release(&a));
    EXPECT_TRUE(token.take(&b));
}

// Null is tried on a free token and on a held one. On a free token it must not count as a matching
// holder, and on a held one it must not free it, which the last release by a proves.
TEST(ExclusiveAccessTest, NullOwnerNeitherTakesNorReleases)
{
    ExclusiveAccess token;
    int a = 0;
    EXPECT_FALSE(token.take(nullptr));
    EXPECT_FALSE(token.release(nullptr));
    EXPECT_TRUE(token.take(&a));
    EXPECT_FALSE(token.release(nullptr));
    EXPECT_FALSE(token.take(nullptr));
    EXPECT_TRUE(token.release(&a));
}

TEST(ExclusiveAccessTest, OneOfManyRacingTakersWins)
{
    constexpr int kTakers = 8;
    constexpr int kRounds = 50;
    ExclusiveAccess token;
    // Left without values because only the addresses serve as owners.
    int owners[kTakers];
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> winners{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> takers;
        for (int i = 0; i < kTakers; ++i) {
            // The index is captured by value because the loop goes on changing it while the
            // threads run. The rest can be captured by reference, as the threads are joined before
            // the round's locals end.
            takers.emplace_back([&, i] {
                while (!go.load()) {
                    std::this_thread::yield();
                }
                if (token.take(&owners[i])) {
                    winners.fetch_add(1);
                }
            });
        }
        // The threads spin until this store, so none takes the token before all have been created
        // and their calls can overlap.
        go.store(true);
        for (std::thread& taker : takers) {
            taker.join();
        }
        ASSERT_EQ(winners.load(), 1);
        // Trying each owner finds the winner without recording it: exactly one release may
        // succeed. It also leaves the token free for the next round.
        int released = 0;
        for (int& owner : owners) {
            released += token.release(&owner) ? 1 : 0;
        }
        ASSERT_EQ(released, 1);
    }
}

class TimecodeTest : public FakeRegisterTest {
protected:
    TimecodeTest()
    {
        m_controller.init(&m_dravo);
        // Every word differs, so a swap of halves or of readers would show in the result.
        m_window.setRegister(kDravoTimecode1First, 0x11111111);
        m_window.setRegister(kDravoTimecode1Second, 0x22222222);
        m_window.setRegister(kDravoTimecode2First, 0x00123456);
        m_window.setRegister(kDravoTimecode2Second, 0x44444444);
    }
    TimecodeData read()
    {
        TimecodeData data;
        // The fill is not zero, so a field that getData leaves unwritten cannot pass for a cleared
        // one.
        memset(&data, 0xA5, sizeof(data));
        m_controller.getData(&data);
        return data;
    }

    TimecodeController m_controller;
};

// Bit 0 validates the first reader, and either bit 1 or bit 2 validates the second. Bit 3 alone
// validates neither. With status 4 the second timecode is therefore reported, while the first must
// read zero although its registers hold words.
TEST_F(TimecodeTest, EachReaderCountsByItsStatusBits)
{
    struct Case {
        uint32_t status;
        bool first;
        bool second;
    };
    const Case cases[] = {{0, false, false}, {1, true, false}, {2, false, true},
                          {4, false, true},  {7, true, true},  {8, false, false}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.status);
        m_window.setRegister(kDravoTimecodeStatus, row.status);
        const TimecodeData data = read();
        EXPECT_EQ(data.isTimecode0Valid, row.first);
        // The second register is the upper half: 0x22222222 and 0x11111111 give
        // 0x2222222211111111.
        EXPECT_EQ(data.timecode0, row.first ? 0x2222222211111111u : 0u);
        EXPECT_EQ(data.isTimecode1Valid, row.second);
        EXPECT_EQ(data.timecode1, row.second ? 0x4444444400123456u : 0u);
        EXPECT_EQ(data.isTimecode2Valid, 0);
        EXPECT_EQ(data.timecode2, 0u);
        EXPECT_THAT(data.reserved, ElementsAre(0, 0, 0, 0, 0));
    }
}

// All ones from a board that has gone are no timecodes.
TEST_F(TimecodeTest, RemovedBoardReportsNoTimecode)
{
    // All ones would also set the bits of both readers, so the whole word has to be rejected
    // before single bits are tested.
    m_window.setRegister(kDravoTimecodeStatus, 0xFFFFFFFF);
    const TimecodeData data = read();
    EXPECT_EQ(data.isTimecode0Valid, 0);
    EXPECT_EQ(data.isTimecode1Valid, 0);
    EXPECT_EQ(data.timecode0, 0u);
    EXPECT_EQ(data.timecode1, 0u);
}

// The status was read before the board went: the words read all ones, and the reader does not count.
TEST_F(TimecodeTest, BoardGoneBetweenStatusAndWordsReportsNoTimecode)
{
    m_window.setRegister(kDravoTimecodeStatus, 0x3);
    // One word of all ones is enough: the first word still reads 0x11111111, yet the timecode is
    // dropped. The second reader's words are intact and its status bit is set, but it must not
    // count either.
    m_window.setRegister(kDravoTimecode1Second, 0xFFFFFFFF);
    const TimecodeData data = read();
    EXPECT_EQ(data.isTimecode0Valid, 0);
    EXPECT_EQ(data.timecode0, 0u);
    EXPECT_EQ(data.isTimecode1Valid, 0);
}

TEST_F(TimecodeTest, WithoutRegisterFileNothingIsReported)
{
    // The fixture's controller already has its registers, so a separate one is used. Its getData
    // must still overwrite the filled structure.
    TimecodeController controller;
    controller.init(nullptr);
    EXPECT_TRUE(m_log.contains("TimecodeController::init - chip pointer is NULL"));
    TimecodeData data;
    memset(&data, 0xA5, sizeof(data));
    controller.getData(&data);
    EXPECT_EQ(data.isTimecode0Valid, 0);
    EXPECT_EQ(data.isTimecode1Valid, 0);
}

class RS422Test : public FakeRegisterTest {
protected:
    RS422Test() { m_port.init(&m_dravo); }

    RS422 m_port;
};

// Register n lies at word 171 + n, so 3 goes to 174 and 0 to 171, in the order written. A read
// keeps only the low byte: 0x160 comes back as 0x60.
TEST_F(RS422Test, EachUartRegisterIsOneWord)
{
    m_port.writeUartRegister(3, 0x83);
    m_port.writeUartRegister(0, 0x41);
    EXPECT_THAT(m_window.takeWrites(), ElementsAre(Pair(174, 0x83u), Pair(171, 0x41u)));
    m_window.setRegister(176, 0x00000160);
    EXPECT_EQ(m_port.readUartRegister(5), 0x60);
}

TEST_F(RS422Test, IndexBeyondTheUartTouchesNoRegister)
{
    // Index 8 would land on this word, the one after the last UART register. If the range check
    // let it through, the read would give 0x12 instead of 0xFF.
    m_window.setRegister(kDravoUart7 + 1, 0x12);
    EXPECT_EQ(m_port.readUartRegister(8), 0xFF);
    m_port.writeUartRegister(255, 0x01);
    EXPECT_THAT(m_window.takeWrites(), IsEmpty());
    EXPECT_EQ(m_log.count("invalid register index"), 2u);
}

TEST_F(RS422Test, RemovedBoardReadsAllOnes)
{
    // Only register 2 is given all ones here, but register 0, read after it, must give 0xFF too.
    m_window.setRegister(kDravoUart0 + 2, 0xFFFFFFFF);
    EXPECT_EQ(m_port.readUartRegister(2), 0xFF);
    EXPECT_EQ(m_port.readUartRegister(0), 0xFF);
}

}  // namespace
}  // namespace QuarnheimTest
