// The video DMA engines on the emulated machine, programmed as the output and capture paths will program them:
// a frame played from the vertical sync it was scheduled for, input fields stored with their time stamps and
// field bits.
#include <vector>

#include <DriverHelpers/InterruptHandler.h>

#include "DataMoverFixture.h"
#include "InterruptRoutes.h"

using namespace com_velnor_kdt_DriverHelpers;
using Emulator::Colour;
using Emulator::Picture;

namespace QuarnheimTest {
namespace {

constexpr int kTenBit = kVideoFormatYUV10BitB;
constexpr uint32_t kLineWords = 5120 / 4;  // 1920 pixels of format 3
constexpr uint32_t kTicksPerField = 4;      // 1080i50 on the 200 Hz board clock
constexpr uint32_t kMainBuffer0 = 44236800;
constexpr uint32_t kHDBuffer3 = 16588800;
constexpr int kStandardCode1080i50 = 3;

// A 1080-line picture whose luma names its row, so that every line shows where it came from; each pixel pair
// shares its chroma, as 4:2:2 keeps it.
Picture rowPicture()
{
    Picture picture(1920, 1080);
    for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 1920; ++x) {
            picture.at(x, y) = Colour{uint16_t(64 + y % 800), uint16_t(128 + (x / 2) % 700), 512};
        }
    }
    return picture;
}

class VideoDMATest : public DataMoverTest {
protected:
    void SetUp() override
    {
        DataMoverTest::SetUp();
        // The board clock at 200 Hz, as the clock does for a 50 Hz standard.
        writeRegisterBits(44, 372570, 0xFFFFFFFF);
    }
};

// A secondary handler registered until stop() or the end of the scope, declared after the handler so that it
// goes first. Once stop() returns no call is under way any more: the test may read what the handler recorded.
class Listening {
public:
    Listening(InterruptDispatcher* dispatcher, InterruptHandler* handler) : m_dispatcher(dispatcher), m_handler(handler)
    {
        m_dispatcher->registerInterruptCallback(m_handler, kInterruptTypeSecondary);
    }
    ~Listening() { stop(); }
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;

    void stop()
    {
        if (m_dispatcher) {
            m_dispatcher->unregisterInterruptCallback(m_handler, kInterruptTypeSecondary);
            m_dispatcher = nullptr;
        }
    }

private:
    InterruptDispatcher* m_dispatcher;
    InterruptHandler* m_handler;
};

// On every clock tick, as the play engines do: the command for vertical sync `target` goes out in the slot
// before it.
class PlayScheduler : public InterruptHandler {
public:
    PlayScheduler(Emulator::Box& box, VideoReadDMAInterface* engine, uint64_t target, uint32_t address)
        : m_box(box), m_engine(engine), m_target(target), m_address(address)
    {
    }

    void handleSecondaryInterrupt(const InterruptDispatcher*) override
    {
        if (!sent && m_box.tickCounter() / kTicksPerField == m_target - 1) {
            m_engine->sendReadCommand(m_address, kVideoDMALineModeStandardFieldFirst);
            sent = true;
        }
    }

    bool sent = false;

private:
    Emulator::Box& m_box;
    VideoReadDMAInterface* m_engine;
    uint64_t m_target;
    uint32_t m_address;
};

TEST_F(VideoDMATest, FramePlaysFromTheVerticalSyncItWasScheduledFor)
{
    const Picture picture = rowPicture();
    storePicture(picture, kTenBit, kMainBuffer0);
    VideoReadDMAInterface* engine = videoOutputNub()->getMainReadDMAInterface();
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(videoInputNub()->getMainReadDMAInterface(), engine);
    box().recordOutputPictures(Emulator::VideoOutput::Main, 64);
    writeRegisterBits(162, kStandardCode1080i50 << 4, 0x1F0);
    onWorkLoop([&] {
        engine->setStillModeAndVideoFormat(kVideoOutputStillMode0, kVideoFormatYUV10BitB);
        engine->enable(true);
    });
    sleepMS(30);

    const uint64_t target = box().tickCounter() / kTicksPerField + 5;
    PlayScheduler scheduler(box(), engine, target, kMainBuffer0);
    Listening listening(fullDriver()->getInterruptDispatcher(com_velnor_kdt_Quarnheim::kInterruptSourceClock),
                        &scheduler);
    sleepMS(200);
    listening.stop();
    ASSERT_TRUE(scheduler.sent);

    const std::vector<Emulator::OutputFrame> frames = box().outputFrames(Emulator::VideoOutput::Main);
    const Emulator::OutputFrame* before = nullptr;
    const Emulator::OutputFrame* first = nullptr;
    const Emulator::OutputFrame* next = nullptr;
    for (const Emulator::OutputFrame& frame : frames) {
        before = frame.vsync == target - 1 ? &frame : before;
        first = frame.vsync == target ? &frame : first;
        next = frame.vsync == target + 1 ? &frame : next;
    }
    ASSERT_TRUE(before && first && next);
    EXPECT_FALSE(before->picture);
    EXPECT_EQ(before->pixel(960, 100), Emulator::kBlack);
    ASSERT_TRUE(first->picture);
    EXPECT_EQ(first->address, kMainBuffer0);
    EXPECT_EQ(first->lines, 540);
    // One field of the stored frame, then (the picture repeats) the other.
    EXPECT_NE(first->field, next->field);
    for (const Emulator::OutputFrame* shown : {first, next}) {
        ASSERT_TRUE(shown->picture);
        for (int line : {0, 1, 270, 539}) {
            EXPECT_EQ(shown->pixel(960, line), picture.at(960, shown->field + 2 * line)) << line;
        }
    }
}

// At each input vertical sync, as the capture driver does: the stamp and field of the sync, and the command
// that stores the field that begins into its lines of the frame buffer.
class FieldRecorder : public InterruptHandler {
public:
    FieldRecorder(Emulator::Box& box, VideoWriteDMAInterface* engine, size_t fields)
        : m_box(box), m_engine(engine), m_fields(fields)
    {
    }

    void handleSecondaryInterrupt(const InterruptDispatcher*) override
    {
        uint32_t stamp = 0;
        m_engine->getTimeStamp(&stamp);
        stamps.push_back(stamp);
        ticks.push_back(m_box.tickCounter());
        fieldBits.push_back(m_engine->getVideoFieldIndicator());
        if (stamps.size() < m_fields) {
            m_engine->sendWriteCommand(kHDBuffer3, VideoDMALineModeEnum(fieldBits.back()), int(kLineWords));
        }
    }

    std::vector<uint32_t> stamps;
    std::vector<uint32_t> ticks;
    std::vector<uint32_t> fieldBits;

private:
    Emulator::Box& m_box;
    VideoWriteDMAInterface* m_engine;
    size_t m_fields;
};

TEST_F(VideoDMATest, InputFieldsCarryTheirTimeStampsAndFieldBits)
{
    const auto picture = std::make_shared<const Picture>(rowPicture());
    box().connectInput(Emulator::VideoInput::Sdi, kVideoStandard1080i50, [picture](uint64_t) { return picture; });
    writeRegisterBits(125, 1, 0x3);  // capture from the SDI input
    writeRegisterBits(169, kStandardCode1080i50 << 4, 0x1F0);
    VideoWriteDMAInterface* engine = videoInputNub()->getvideoWriteDMAInterface();
    ASSERT_NE(engine, nullptr);
    FieldRecorder recorder(box(), engine, 8);
    Listening listening(engine, &recorder);
    onWorkLoop([&] {
        ASSERT_TRUE(engine->setVideoFormat(kVideoFormatYUV10BitB));
        engine->enable(true);
    });
    sleepMS(200);
    onWorkLoop([&] { engine->enable(false); });
    listening.stop();

    ASSERT_GE(recorder.stamps.size(), 8u);
    for (size_t sync = 0; sync < recorder.stamps.size(); ++sync) {
        EXPECT_EQ(recorder.stamps[sync], recorder.ticks[sync]) << sync;
        if (sync > 0) {
            EXPECT_EQ(recorder.stamps[sync] - recorder.stamps[sync - 1], kTicksPerField) << sync;
            EXPECT_NE(recorder.fieldBits[sync], recorder.fieldBits[sync - 1]) << sync;
        }
    }
    // Both fields were woven into the frame buffer: it holds the input picture.
    EXPECT_EQ(loadPicture(1920, 1080, kTenBit, kHDBuffer3), *picture);
}

}  // namespace
}  // namespace QuarnheimTest
