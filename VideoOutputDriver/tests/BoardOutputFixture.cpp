// The video output driver on the board's own nub, called from user space; what left the box's outputs.
#include "BoardOutputFixture.h"


#include <CoreFoundation/CoreFoundation.h>

#include <Emulator/Box.h>
#include <Emulator/MovingInput.h>
#include <Emulator/Pixels.h>

namespace BoardOutputTest {

namespace {

// Lets a test act as a player program: it sets a mode, feeds numbered pictures, and reads back
// which number left each output at each vertical sync. SetUp subscribes to the driver's messages
// and starts the recording before any test makes a call. play and addFrame then drive the SDK
// selectors, while shown and messagesOf read the results. The recording keeps the last 64 syncs, a
// little over one second at 59.94 Hz, so a test has to read them before they are pushed out.
constexpr size_t kRecordedSyncs = 64;

int64_t numberShown(const Emulator::OutputFrame& frame)
{
    // Checked first because the decoder below gets a bare pointer to the bytes.
    if (!frame.picture || frame.bytes.empty()) {
        return -1;
    }
    return Hl40Testing::frameNumberIn(frame.bytes.data(), frame.width, frame.lines, frame.format,
                                      Emulator::bytesPerLine(frame.width, frame.format));
}

}  // namespace

HostPicture::HostPicture(uint32_t number, uint16_t width, uint16_t height, uint32_t format)
    : record{},
      bytes(Emulator::packPicture(Emulator::MovingInput(width, height).picture(number), int(format)))
{
    // Derived from the packed size, so any row padding is included: 4,147,200 bytes over 1080
    // lines give 3840. The height must not be zero.
    const uint32_t rowBytes = uint32_t(bytes.size() / height);
    // The address points into this object's own vector, so a copy of the picture would still
    // describe the original's memory.
    record = {uint64_t(uintptr_t(bytes.data())), rowBytes, number, format, width, height, 0, 0};
}

void BoardOutputTest::SetUp()
{
    ProgramTest::SetUp();
    service = serviceOf("com_velnor_kdt_VideoOutputDriver");
    ASSERT_NE(service, IO_OBJECT_NULL);
    m_port = IONotificationPortCreate(kIOMasterPortDefault);
    // Messages reach countMessage only while this thread's run loop runs in the default mode.
    CFRunLoopAddSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(m_port), kCFRunLoopDefaultMode);
    ASSERT_EQ(IOServiceAddInterestNotification(m_port, service, kIOGeneralInterest, countMessage, this, &m_interest),
              kIOReturnSuccess);
    for (Emulator::VideoOutput output : {Emulator::VideoOutput::Main, Emulator::VideoOutput::Secondary}) {
        box().recordOutputPictures(output, kRecordedSyncs);
    }
    // The board finishes its start-up before the first call.
    run(Machine::kNanosPerSecond / 2);
}

void BoardOutputTest::TearDown()
{
    // An assertion that fails in SetUp still leads here, possibly before the port or the interest
    // exists, hence both checks.
    if (m_interest) {
        IOObjectRelease(m_interest);
    }
    if (m_port) {
        CFRunLoopRemoveSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(m_port),
                              kCFRunLoopDefaultMode);
        IONotificationPortDestroy(m_port);
    }
    ProgramTest::TearDown();
}

uint64_t BoardOutputTest::scalarOf(io_connect_t connect, uint32_t selector)
{
    // A failed call marks the test as failed but does not stop it; the caller goes on with
    // whatever value is here, 0 if nothing was written.
    uint64_t value = 0;
    EXPECT_EQ(scalarCall(connect, selector, {}, &value), kIOReturnSuccess) << selector;
    return value;
}

IOReturn BoardOutputTest::setMode(io_connect_t connect, VideoStandardEnum standard, VideoFormatEnum format)
{
    const uint64_t count = scalarOf(connect, kVideoOutputGetBufferVideoModeCount);
    for (uint64_t index = 0; index < count; index++) {
        const uint64_t in = index;
        VideoMode mode = {};
        // The size goes in as capacity and comes back as the length written, so it is set afresh
        // for each mode.
        size_t size = sizeof(mode);
        EXPECT_EQ(IOConnectCallMethod(connect, kVideoOutputGetBufferVideoModeInfo, &in, 1, nullptr, 0, nullptr,
                                      nullptr, &mode, &size),
                  kIOReturnSuccess);
        if (mode.standard != standard || mode.format != format) {
            continue;
        }
        IOReturn result = kIOReturnError;
        withTimeRunning([&] { result = scalarCall(connect, kVideoOutputSetBufferVideoMode, {index, 1}); });
        // The board clock is loaded again shortly after its standard changes.
        run(Machine::kNanosPerSecond / 10);
        // The driver's answer is returned unchecked, so that a test can expect a refusal such as
        // exclusive access.
        return result;
    }
    ADD_FAILURE() << "no buffer mode of standard " << standard << " and format " << format;
    return kIOReturnNotFound;
}

IOReturn BoardOutputTest::addFrame(io_connect_t connect, uint32_t number, uint16_t width, uint16_t height,
                                   VideoFormatEnum format, uint64_t* starving)
{
    // The driver may still be copying after the call returns, so the picture is kept for the
    // fixture's lifetime, even when refused. The unique_ptr keeps the record in place when the
    // vector grows.
    m_pictures.push_back(std::make_unique<HostPicture>(number, width, height, format));
    uint64_t flag = 0;
    uint32_t outputs = 1;
    const IOReturn result = IOConnectCallMethod(connect, kVideoOutputAddVideoFrameSDK, nullptr, 0,
                                                &m_pictures.back()->record, sizeof(VideoBuffer), &flag, &outputs,
                                                nullptr, nullptr);
    if (starving) {
        *starving = flag;
    }
    return result;
}

void BoardOutputTest::play(io_connect_t connect, uint32_t first, uint32_t count, uint16_t width, uint16_t height,
                           Machine::Time duration)
{
    const uint64_t room = scalarOf(connect, kVideoOutputGetMaxNumberOfVideoFramesSDK);
    uint32_t next = first;
    auto feed = [&] {
        while (next < first + count && scalarOf(connect, kVideoOutputGetNumberOfQueuedVideoFramesSDK) < room) {
            // A failure here leaves only the lambda, not play; next stays as it is, so the
            // following feed tries the same number again.
            ASSERT_EQ(addFrame(connect, next, width, height), kIOReturnSuccess) << next;
            next++;
        }
    };
    // Queued before the start, so that playback begins with frames at hand.
    feed();
    ASSERT_EQ(scalarCall(connect, kVideoOutputPlayAtSDK, {0, 1, 0}), kIOReturnSuccess);
    // About 4.17 ms, four steps to a vertical sync at 60 Hz, so a freed place is refilled well
    // before the next sync.
    constexpr Machine::Time kStep = Machine::kNanosPerSecond / 240;
    for (Machine::Time passed = 0; passed < duration; passed += kStep) {
        run(kStep);
        feed();
    }
}

std::vector<int64_t> BoardOutputTest::shown(Emulator::VideoOutput output, Machine::Time since)
{
    std::vector<int64_t> numbers;
    for (const Emulator::OutputFrame& frame : box().outputFrames(output)) {
        if (frame.time >= since) {
            numbers.push_back(numberShown(frame));
        }
    }
    return numbers;
}

void BoardOutputTest::countMessage(void* refcon, io_service_t, uint32_t type, void*)
{
    // The map creates a missing count as 0, so the first message of a type makes it 1.
    static_cast<BoardOutputTest*>(refcon)->m_messages[type]++;
}

int BoardOutputTest::messagesOf(uint32_t type)
{
    // Lets the machine finish its pending work first, so that messages it still has to send can be
    // counted below.
    clock.waitUntilIdle();
    // Zero seconds means that the loop handles what is ready and does not wait for more.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    return m_messages[type];
}

}  // namespace BoardOutputTest
