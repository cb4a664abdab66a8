// The digitizer's test fixture.
#include "DigitizerTest.h"

#include <Emulator/Box.h>
#include <Emulator/MovingInput.h>

#include <algorithm>
#include <cstdlib>

namespace DigitizerTesting {

namespace {

// The user-settings service's selectors and values that choose the SDI input as it stands.
enum SettingsSelector : uint32_t {
    kSetVideoInputSource = 19,
    kSetVideoInputResolution = 23,
    kSetAspectRatioConversionMethodForInput = 25,
    kSetEnableVaricam = 26,
};
constexpr uint64_t kSourceSdi = 3;
constexpr uint64_t kInputStandardAsCaptured = 0;
constexpr uint64_t kNoAspectRatioConversion = 2;
constexpr int kFirstHour = 10;

}  // namespace

std::string text(const unsigned char* pascal)
{
    // The first byte holds the length and no terminator is read, so a length of 0 gives an empty
    // string.
    return std::string(reinterpret_cast<const char*>(pascal + 1), pascal[0]);
}

uint32_t packedTimecode(int hours, int minutes, int seconds, int frames)
{
    // Each decimal digit gets its own bit field, with the units of the frames lowest and the tens
    // of the hours from bit 24. 10:00:01:12 packs as 2 | 1 << 4 | 1 << 6 | 1 << 24, which is
    // 0x1000052.
    return uint32_t(frames % 10) | uint32_t(frames / 10) << 4 | uint32_t(seconds % 10) << 6
        | uint32_t(seconds / 10) << 10 | uint32_t(minutes % 10) << 13 | uint32_t(minutes / 10) << 17
        | uint32_t(hours % 10) << 20 | uint32_t(hours / 10) << 24;
}

void DigitizerTest::SetUpTestSuite()
{
    ProgramTest::SetUpTestSuite();
    setenv("HL40_BUNDLE_PATH_QUICKTIME", HL40_DIGITIZER_BUNDLES, 1);
}

// A program starts once the box is past its start-up.
void DigitizerTest::SetUp()
{
    ProgramTest::SetUp();
    ASSERT_EQ(noErr, EnterMovies());
    run(Machine::kNanosPerSecond / 2);
}

void DigitizerTest::TearDown()
{
    // Loops over a copy because closeDigitizer erases from m_open, which would invalidate the
    // iterators of a loop over the member itself.
    for (ComponentInstance digitizer : std::vector<ComponentInstance>(m_open))
        closeDigitizer(digitizer);
    ProgramTest::TearDown();
}

ComponentInstance DigitizerTest::openDigitizer(OSType subtype, ComponentResult* error)
{
    // With flags and mask both 0, the search matches on type, subtype and manufacturer alone.
    ComponentDescription looking{'vdig', subtype, 'VLNV', 0, 0};
    Component component = FindNextComponent(nullptr, &looking);
    EXPECT_NE(nullptr, component);
    ComponentInstance digitizer = nullptr;
    ComponentResult result = noErr;
    withTimeRunning([&] { result = OpenAComponent(component, &digitizer); });
    if (error)
        *error = result;
    // Remembered so that TearDown closes whatever a test leaves open, even after a failed
    // assertion.
    if (digitizer)
        m_open.push_back(digitizer);
    return digitizer;
}

// Closing lets go of the driver's connection, which waits for the machine.
void DigitizerTest::closeDigitizer(ComponentInstance digitizer)
{
    withTimeRunning([&] { CloseComponent(digitizer); });
    // Forgotten here so that TearDown does not close the same instance twice.
    std::erase(m_open, digitizer);
}

void DigitizerTest::feedSdi(int standard, int framesPerSecond, bool varicam)
{
    // timecodeOf divides by this rate, so it must not be 0 and has to match the standard being
    // fed.
    m_framesPerSecond = framesPerSecond;
    const std::optional<Emulator::StandardRaster> raster = Emulator::standardRaster(standard);
    ASSERT_TRUE(raster);
    const Emulator::PictureSource pictures = Emulator::MovingInput(raster->width, raster->height).source();
    // The callback holds its own share of the counter, so the counter lives as long as the
    // callback does. Each picture request stores its frame number there for tick to read.
    box().connectInput(Emulator::VideoInput::Sdi, standard, [pictures, newest = m_inputFrame](uint64_t frame) {
        newest->store(frame);
        return pictures(frame);
    });
    const io_connect_t settings = openConnection(serviceOf("com_velnor_kdt_HL40UserSettingsDevice"));
    EXPECT_EQ(kIOReturnSuccess, scalarCall(settings, kSetVideoInputSource, {kSourceSdi}));
    EXPECT_EQ(kIOReturnSuccess, scalarCall(settings, kSetVideoInputResolution, {kInputStandardAsCaptured}));
    EXPECT_EQ(kIOReturnSuccess, scalarCall(settings, kSetAspectRatioConversionMethodForInput, {kNoAspectRatioConversion}));
    EXPECT_EQ(kIOReturnSuccess, scalarCall(settings, kSetEnableVaricam, {varicam ? 1u : 0u}));
    closeConnection(settings);
    run(Machine::kNanosPerSecond / 4);  // the genlock locks to the input
}

TimeCodeTime DigitizerTest::timecodeOf(int64_t frame) const
{
    // Counts whole frames without dropping numbers: at 30 a second, frame 3725 is 124 seconds and
    // 5 frames, giving 10:02:04:05. The hours are not wrapped at 24.
    const int64_t seconds = frame / m_framesPerSecond;
    return TimeCodeTime{static_cast<UInt8>(kFirstHour + seconds / 3600), static_cast<UInt8>(seconds / 60 % 60),
        static_cast<UInt8>(seconds % 60), static_cast<UInt8>(frame % m_framesPerSecond)};
}

void DigitizerTest::tick()
{
    // Until a first picture is requested the counter is 0, which reads as 10:00:00:00.
    const TimeCodeTime t = timecodeOf(int64_t(m_inputFrame->load()));
    if (withTimecode)
        box().setTimecodes(std::nullopt, Emulator::TimecodeWords{packedTimecode(t.hours, t.minutes, t.seconds, t.frames), 0});
    else
        box().setTimecodes(std::nullopt, std::nullopt);
    // The timecode is set before time moves, so it is in place for the whole tick. At 30 frames a
    // second, eight ticks pass for each input frame.
    run(Machine::kNanosPerSecond / 240);
}

}  // namespace DigitizerTesting
