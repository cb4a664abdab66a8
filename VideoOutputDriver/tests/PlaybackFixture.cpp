// The video output driver on the emulated box, reached as a program reaches it.
#include "PlaybackFixture.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include <IOKit/IOService.h>
#include <IOKit/IOWorkLoop.h>

#include <Emulator/Box.h>

namespace PlaybackTest {

HostFrame::HostFrame(uint32_t number, uint16_t width, uint16_t height, uint32_t format, uint32_t rowBytes)
    : record{}, pixels(std::max<size_t>(size_t(rowBytes) * height, sizeof(uint32_t)))
{
    for (size_t i = 0; i < pixels.size(); i++) {
        pixels[i] = uint8_t((i * 7 + number * 31) >> 2);
    }
    const uint32_t tag = frameTag(number);
    memcpy(pixels.data(), &tag, sizeof(tag));
    record = {uint64_t(uintptr_t(pixels.data())), rowBytes, number, format, width, height, 0, 0};
}

class PlaybackTest::MessageCounter {
public:
    static IOReturn handler(void* target, void*, UInt32 type, IOService*, void* argument, vm_size_t)
    {
        auto* counter = static_cast<MessageCounter*>(target);
        std::lock_guard<std::mutex> hold(counter->lock);
        counter->counts[type]++;
        if (argument) {
            counter->failures[type]++;
        }
        return kIOReturnSuccess;
    }
    std::mutex lock;
    std::map<UInt32, int> counts;
    std::map<UInt32, int> failures;
    IONotifier* notifier = nullptr;
};

std::vector<VideoMode> PlaybackTest::modeTable()
{
    std::vector<VideoMode> modes;
    for (uint32_t standard = 0; standard < kNumberOfVideoStandards; standard++) {
        for (uint32_t format : {kVideoFormatYUV8BitA, kVideoFormatYUV10BitB}) {
            modes.push_back({VideoStandardEnum(standard), VideoFormatEnum(format)});
        }
    }
    return modes;
}

int PlaybackTest::modeIndex(VideoStandardEnum standard, VideoFormatEnum format)
{
    return int(standard) * 2 + (format == kVideoFormatYUV10BitB ? 1 : 0);
}

void PlaybackTest::SetUp()
{
    MachineTest::SetUp();
    controller.modes = modeTable();
    board = OSDynamicCast(com_velnor_kdt_VideoOutputDevice, findService("com_velnor_kdt_HL40VideoOutputDevice"));
    ASSERT_NE(board, nullptr);
    // The box's audio output controller would have the read engine running. The test's controller programs no
    // timing, so the board's own one sets the box to 1080i 59.94, the standard the tests count vertical syncs by
    // (it starts the box at 50 Hz, where fields and audio drift apart).
    board->getWorkLoop()->runInGate([this] {
        board->getAudioReadDMAInterfacePointer()->enable(true);
        VideoOutputControllerInterface* timing = board->getVideoOutputControllerInterface();
        int index = 0;
        while (index < timing->getBufferVideoModeCount() &&
               timing->getBufferVideoModeInfo(index).standard != kVideoStandard1080i5994) {
            index++;
        }
        timing->setBufferVideoMode(index);
    });
    // The clock is loaded again shortly after its standard changes; the tests begin once that is past.
    clock.advance(Machine::kNanosPerSecond / 10);
    clock.waitUntilIdle();
    startNub();
}

void PlaybackTest::startNub()
{
    nub = com_velnor_kdt_TestVideoOutputDevice::withBoard(board, &controller, audio.channels >= 0 ? &audio : nullptr);
    ASSERT_NE(nub, nullptr);
    // The driver reads frames on the machine's threads until the machine's shutdown ends, after the fixture has
    // let go of the machine: the tags are read from the box itself, which outlives that shutdown.
    Emulator::Box* emulated = &box();
    for (RecordingReadDMA* dma : {nub->mainReadDMA(), nub->secondaryReadDMA()}) {
        dma->tagOf = [emulated](uint32_t address) {
            uint32_t word = 0;
            if (address + sizeof(word) <= emulated->boardMemorySize()) {
                memcpy(&word, emulated->boardMemory() + address, sizeof(word));
            }
            return word;
        };
    }
    nub->registerService();
    // Once the board hands out its own output controller, a driver runs on the board's nub as well.
    driver = nullptr;
    for (unsigned index = 0; IOService* candidate = findService("com_velnor_kdt_VideoOutputDriver", index); index++) {
        driver = candidate->getProvider() == nub ? candidate : driver;
    }
    ASSERT_NE(driver, nullptr);
    m_counter = new MessageCounter;
    m_counter->notifier = driver->registerInterest(gIOGeneralInterest, &MessageCounter::handler, m_counter);
}

void PlaybackTest::stopNub()
{
    if (m_counter) {
        m_counter->notifier->remove();
        clock.waitUntilIdle();
        delete m_counter;
        m_counter = nullptr;
    }
    if (nub) {
        nub->terminate();
        clock.waitUntilIdle();
        nub->release();
        nub = nullptr;
        driver = nullptr;
    }
}

void PlaybackTest::TearDown()
{
    stopNub();
    MachineTest::TearDown();
}

IOUserClient* PlaybackTest::openDriver(task_t task)
{
    return open(driver, 0, task);
}

Hl40Testing::CallResult PlaybackTest::setMode(IOUserClient* connection, int index, bool sdk)
{
    return call(connection, kVideoOutputSetBufferVideoMode, {uint64_t(index), sdk ? 1u : 0u});
}

Hl40Testing::CallResult PlaybackTest::frameCall(IOUserClient* connection, uint32_t selector, const VideoBuffer& record)
{
    return call(connection, selector, {}, &record, sizeof(record), selector == kVideoOutputAddVideoFrameSDK ? 1 : 0);
}

Hl40Testing::CallResult PlaybackTest::addFrame(IOUserClient* connection, const HostFrame& frame)
{
    return frameCall(connection, kVideoOutputAddVideoFrameSDK, frame.record);
}

uint32_t PlaybackTest::hardwareClock()
{
    return board->getClockInterface()->getHardwareClockValue();
}

uint32_t PlaybackTest::ticksPerVsync(VideoStandardEnum standard)
{
    return board->getClockInterface()->getHardwareClocksPerVsync(standard);
}

uint32_t PlaybackTest::queuedFrames(IOUserClient* connection)
{
    return uint32_t(call(connection, kVideoOutputGetNumberOfQueuedVideoFramesSDK, {}, nullptr, 0, 1).scalars[0]);
}

void PlaybackTest::feedFrames(IOUserClient* connection, uint32_t first, uint32_t count, uint16_t width,
                              uint16_t height)
{
    const uint32_t room =
        uint32_t(call(connection, kVideoOutputGetMaxNumberOfVideoFramesSDK, {}, nullptr, 0, 1).scalars[0]);
    for (uint32_t number = first; number < first + count; number++) {
        // A queue that plays nothing never makes room: a second of vertical syncs is more than any frame needs.
        for (int vsync = 0; queuedFrames(connection) >= room; vsync++) {
            ASSERT_LT(vsync, 60) << "the queue made no room for frame " << number;
            runVsyncs(1);
        }
        addFrames(connection, number, 1, width, height);
    }
}

void PlaybackTest::runVsyncs(uint32_t vsyncs, VideoStandardEnum standard)
{
    const uint32_t target = hardwareClock() + vsyncs * ticksPerVsync(standard);
    // The counter ticks at 240 Hz at most: twice the ticks wanted is ample, and a stopped clock fails the test.
    for (uint32_t step = 0; int32_t(hardwareClock() - target) < 0; step++) {
        ASSERT_LT(step, 2 * vsyncs * ticksPerVsync(standard) + 2) << "the board's clock stopped";
        clock.advance(Machine::kNanosPerSecond / 240);
        clock.waitUntilIdle();
    }
}

bool PlaybackTest::boardHolds(uint32_t address, const uint8_t* bytes, size_t length)
{
    return address + length <= box().boardMemorySize() && memcmp(box().boardMemory() + address, bytes, length) == 0;
}

int PlaybackTest::messagesOf(UInt32 type)
{
    clock.waitUntilIdle();
    std::lock_guard<std::mutex> hold(m_counter->lock);
    return m_counter->counts[type];
}

int PlaybackTest::failuresOf(UInt32 type)
{
    clock.waitUntilIdle();
    std::lock_guard<std::mutex> hold(m_counter->lock);
    return m_counter->failures[type];
}

void PlaybackTest::addFrames(IOUserClient* connection, uint32_t first, uint32_t count, uint16_t width,
                             uint16_t height, uint32_t selector)
{
    for (uint32_t number = first; number < first + count; number++) {
        frames.emplace_back(number, width, height, kVideoFormatYUV8BitA, BytesPerLine(width, kVideoFormatYUV8BitA));
    }
    for (uint32_t number = first; number < first + count; number++) {
        const HostFrame& frame = frames[frames.size() - (first + count - number)];
        ASSERT_EQ(frameCall(connection, selector, frame.record).result, kIOReturnSuccess) << number;
    }
}

std::vector<ReadCommand> PlaybackTest::commandsOf(uint32_t frameNumber, bool main)
{
    std::vector<ReadCommand> found;
    for (const ReadCommand& command : (main ? nub->mainReadDMA() : nub->secondaryReadDMA())->commands()) {
        if (command.tag == frameTag(frameNumber)) {
            found.push_back(command);
        }
    }
    return found;
}

}  // namespace PlaybackTest
