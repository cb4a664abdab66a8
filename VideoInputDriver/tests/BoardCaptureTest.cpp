// The capture test on the emulated box: the moving input, the capturing program's calls and what they read back.
#include "BoardCaptureTest.h"

#include <Emulator/Box.h>
#include <Emulator/MovingInput.h>
#include <KernelHost/Machine.h>

#include <cstdio>

namespace VideoInputTesting {

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_HL40UserSettings;

namespace {

// The user-settings service's selectors that choose the input.
enum SettingsSelector : uint32_t {
    kSetVideoInputSource = 19,
    kSetVideoInputResolution = 23,
    kSetAspectRatioConversionMethodForInput = 25,
};

}  // namespace

void BoardCaptureTest::SetUp()
{
    // The base class goes first, because the lines below already use the emulated machine and its
    // services.
    ProgramTest::SetUp();
    // The board finishes its start-up before the first call.
    run(Machine::kNanosPerSecond / 2);
    service = serviceOf("com_velnor_kdt_VideoInputDriver");
    ASSERT_NE(service, IO_OBJECT_NULL);
    box().recordOutputPictures(Emulator::VideoOutput::Main, 1);
}

void BoardCaptureTest::feedSdi(VideoStandardEnum standard, int width, int height, UserInputStandardEnum chosen)
{
    // The signal is connected before the settings select it, so the wait at the end gives the
    // genlock a live input to lock to.
    connectSdi(standard, width, height);
    const io_service_t settingsService = serviceOf("com_velnor_kdt_HL40UserSettingsDevice");
    ASSERT_NE(settingsService, IO_OBJECT_NULL);
    const io_connect_t settings = openConnection(settingsService);
    EXPECT_EQ(scalarCall(settings, kSetVideoInputSource, {kVideoInputSourceSDI}), kIOReturnSuccess);
    EXPECT_EQ(scalarCall(settings, kSetVideoInputResolution, {chosen}), kIOReturnSuccess);
    EXPECT_EQ(scalarCall(settings, kSetAspectRatioConversionMethodForInput, {kAspectRatioConversionNone}),
              kIOReturnSuccess);
    closeConnection(settings);
    // The genlock locks to the input a little later.
    run(Machine::kNanosPerSecond / 4);
}

void BoardCaptureTest::connectSdi(VideoStandardEnum standard, int width, int height)
{
    const Emulator::PictureSource pictures = Emulator::MovingInput(width, height).source();
    // The callback outlives this function, so it holds its own copy of the picture source and of
    // the pointer to the shared frame counter.
    box().connectInput(Emulator::VideoInput::Sdi, int(standard),
                       [pictures, newest = m_inputFrame](uint64_t frame) {
                           // Records the newest frame the box asked for, from which
                           // followInputTimecode derives a matching timecode.
                           newest->store(frame);
                           return pictures(frame);
                       });
}

void BoardCaptureTest::makeNumberedMovie(const std::string& path, int width, int height, int frames)
{
    // ffmpeg reads raw frames from its standard input, so the size and pixel format given here
    // must match exactly what the loop below writes.
    FILE* ffmpeg = popen(("ffmpeg -v error -f rawvideo -pix_fmt yuv444p10le -s " + std::to_string(width) + "x" +
                          std::to_string(height) + " -r 60000/1001 -i - -c:v v210 -timecode 01:02:03:04 " + path)
                             .c_str(),
                         "w");
    ASSERT_NE(ffmpeg, nullptr);
    const Emulator::MovingInput numbered(width, height);
    const size_t plane = size_t(width) * size_t(height);
    // Three full-size planes of 16-bit samples, since 4:4:4 does not reduce the chroma. At
    // 1920x1080 a plane has 2,073,600 samples and a frame takes 12,441,600 bytes.
    std::vector<uint16_t> planes(plane * 3);
    for (int n = 0; n < frames; n++) {
        const Emulator::Picture picture = numbered.picture(uint64_t(n));
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                const Emulator::Colour& c = picture.at(x, y);
                const size_t at = size_t(y) * size_t(width) + size_t(x);
                // The plane order Y, Cb, Cr is that of yuv444p10le. In a picture 1920 wide, the
                // pixel at x 5, y 2 has index 3845 in each plane.
                planes[at] = c.y;
                planes[plane + at] = c.cb;
                planes[2 * plane + at] = c.cr;
            }
        }
        // Counted in samples of 2 bytes. A short write means ffmpeg stopped reading, and the test
        // ends there.
        ASSERT_EQ(fwrite(planes.data(), 2, planes.size(), ffmpeg), planes.size());
    }
    // Closing the pipe marks the end of the input and waits for ffmpeg to exit; only then is the
    // movie complete.
    ASSERT_EQ(pclose(ffmpeg), 0);
}

void BoardCaptureTest::followInputTimecode(int framesPerSecond)
{
    // Uses the last frame number stored by the connectSdi callback, so it has to be called again
    // as the input moves on.
    box().setTimecodes(Emulator::MovingInput::timecode(m_inputFrame->load(), framesPerSecond), std::nullopt);
}

uint64_t BoardCaptureTest::modeIndex(io_connect_t connect, VideoStandardEnum standard, VideoFormatEnum format)
{
    uint64_t count = 0;
    EXPECT_EQ(scalarCall(connect, kVideoInputGetNumberOfModes, {}, &count), kIOReturnSuccess);
    for (uint64_t index = 0; index < count; index++) {
        VideoMode mode = {};
        size_t size = sizeof(mode);
        EXPECT_EQ(IOConnectCallMethod(connect, kVideoInputGetModeDescriptor, &index, 1, nullptr, 0, nullptr, nullptr,
                                      &mode, &size),
                  kIOReturnSuccess);
        if (mode.standard == standard && mode.format == format) {
            return index;
        }
    }
    // The failure is recorded without leaving the test, and the count returned is one past the
    // last valid index.
    ADD_FAILURE() << "no capture mode of standard " << standard << " and format " << format;
    return count;
}

io_connect_t BoardCaptureTest::startCapture(task_port_t owner, VideoStandardEnum standard, VideoFormatEnum format)
{
    // The order matters: setting the mode takes the exclusive access that switching on capture
    // requires, and the rectangle is read once the mode is set. The ring address, size and format
    // kept here are needed by takeOne and its helpers, so this must run before frames are taken.
    const io_connect_t connect = openConnection(service, owner);
    mach_vm_size_t size = 0;
    EXPECT_EQ(IOConnectMapMemory(connect, 1, owner, &m_ring, &size, kIOMapAnywhere), kIOReturnSuccess);
    const uint64_t mode = modeIndex(connect, standard, format);
    withTimeRunning([&] { EXPECT_EQ(scalarCall(connect, kVideoInputSetVideoMode, {mode}), kIOReturnSuccess); });
    // The genlock locks again to the input once the mode set its standard; capture starts after.
    run(Machine::kNanosPerSecond / 4);
    EXPECT_EQ(scalarCall(connect, kVideoInputSetCompressionOnOff, {1}), kIOReturnSuccess);
    Rect rect = {};
    size_t rectSize = sizeof(rect);
    EXPECT_EQ(IOConnectCallStructMethod(connect, kVideoInputGetDigitizerRect, nullptr, 0, &rect, &rectSize),
              kIOReturnSuccess);
    // The right and bottom edges are exclusive: left 0 and right 1920 make a width of 1920.
    m_width = rect.right - rect.left;
    m_height = rect.bottom - rect.top;
    m_format = int(format);
    return connect;
}

IOReturn BoardCaptureTest::compressDone(io_connect_t connect, CompressDoneFrameInfo* info)
{
    size_t size = sizeof(*info);
    return IOConnectCallStructMethod(connect, kVideoInputCompressDone, nullptr, 0, info, &size);
}

std::optional<Frame> BoardCaptureTest::takeOne(io_connect_t connect, bool release)
{
    CompressDoneFrameInfo info = {};
    EXPECT_EQ(compressDone(connect, &info), kIOReturnSuccess);
    lastInfo = info;
    // Tested before the address, because a marker carries no picture and would otherwise be taken
    // for "nothing ready". Callers recognise it by frame number -1.
    if (info.repeatCount == kDroppedFrameMarker) {
        return Frame{-1, info.repeatCount, 0, 0, 0, 0};
    }
    if (!info.frameAddress) {
        return std::nullopt;
    }
    // Must be set before the reads below, which derive the line pitch from it.
    m_frameSize = info.frameSize;
    const auto [firstField, secondField] = fieldNumbersAt(info.frameAddress);
    // Everything is read while the frame is still held; once released, its place in the ring may
    // be filled again. The last value is true when the two fields come from different input
    // frames.
    const Frame frame{numberAt(info.frameAddress), info.repeatCount,         info.frameAddress,
                      stampOf(info.frameAddress),   info.timecode.timecode0, info.timecode.timecode1,
                      firstField != secondField};
    // Without release the caller has to hand the frame back later, using the address in the
    // returned record.
    if (release) {
        EXPECT_EQ(scalarCall(connect, kVideoInputReleaseCompressBuffer, {info.frameAddress}), kIOReturnSuccess);
    }
    return frame;
}

std::vector<Frame> BoardCaptureTest::take(io_connect_t connect, size_t count, Machine::Time limit, bool release)
{
    std::vector<Frame> frames;
    // Asks once per tick of emulated time and so gets at most one frame per tick. Dropped-frame
    // markers count towards the total, and the result is shorter than asked if the limit is
    // reached first.
    for (Machine::Time passed = 0; passed < limit && frames.size() < count; passed += kTick) {
        run(kTick);
        if (const std::optional<Frame> frame = takeOne(connect, release)) {
            frames.push_back(*frame);
        }
    }
    return frames;
}

void BoardCaptureTest::onDriver(const std::function<void(const com_velnor_kdt_VideoInputDriver*)>& look)
{
    auto* driver = OSDynamicCast(com_velnor_kdt_VideoInputDriver, findService("com_velnor_kdt_VideoInputDriver"));
    // A failed assertion leaves only this helper: the look is skipped and the caller carries on.
    ASSERT_NE(driver, nullptr);
    // Looking from inside the gate keeps gated driver work from changing the state midway.
    driver->getCommandGate()->runInGate([&] { look(driver); });
}

uint32_t BoardCaptureTest::stampOf(uint64_t address)
{
    uint32_t stamp = 0;
    onDriver([&](const com_velnor_kdt_VideoInputDriver* driver) {
        // The driver looks frames up by ring offset, so the start of the mapping is subtracted:
        // 0x14000 in a ring mapped at 0x10000 is offset 0x4000.
        EXPECT_TRUE(driver->frameTimeStamp(address - m_ring, &stamp));
    });
    return stamp;
}

int64_t BoardCaptureTest::numberAt(uint64_t address) const
{
    // The last argument is the bytes per line: a frame of 5,529,600 bytes with 1080 lines gives
    // 5120.
    return Hl40Testing::frameNumberIn(reinterpret_cast<const uint8_t*>(address), m_width, m_height, m_format,
                                      m_frameSize / m_height);
}

std::pair<int64_t, int64_t> BoardCaptureTest::fieldNumbersAt(uint64_t address) const
{
    const size_t pitch = m_frameSize / m_height;
    const auto* lines = reinterpret_cast<const uint8_t*>(address);
    return {Hl40Testing::frameNumberIn(lines, m_width, m_height / 2, m_format, 2 * pitch),
            Hl40Testing::frameNumberIn(lines + pitch, m_width, m_height / 2, m_format, 2 * pitch)};
}

void BoardCaptureTest::runWithWorkLoopBusy(Machine::Time duration)
{
    // Emulated time passes while the gate is held, so driver work that needs the gate has to wait
    // until the duration is over.
    onDriver([&](const com_velnor_kdt_VideoInputDriver*) { run(duration); });
}

}  // namespace VideoInputTesting
