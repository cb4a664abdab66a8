// The capture's rules in tables: scan mode from input names, the dropped-frame gap, the audio layout and the
// movie-safe stream format, the gain sliders and their one-block ramp, the preview's geometry, frame grabs each with
// its own path and pixels, and the compressor's settings.
#include "CaptureTestSupport.h"
#include "FrameGrabWriter.h"
#include "PreferencesController.h"
#include "PreviewGeometry.h"
#include "ShowError.h"
#include "VlnCompressor.h"
#include "VlnSGAudioChan.h"
#include "VlnSGVideoChan.h"
#include "VolumeControl.h"
#include "VolumeControlTransformer.h"

#include <AppKit/AppKit.h>
#include <CoreFoundation/HL40Preferences.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace CaptureTest;

namespace {

// The expected modes fix the order in which _getResolutionScanMode looks for its marks: "NTSC"
// gives 1 before anything else, then "p " gives 2, then "PsF" gives 3, and a name with none of
// them gives 0. The space after the p matters, as does its case: "1080PsF 23.98" holds no "p " and
// so reaches 3, while "NTSC 480p x" does hold one and still gives 1.
TEST(ScanMode, FromTheInputName)
{
    const std::pair<const char*, int32_t> cases[] = {
        {"Velnor HL40 - 1080i 59.94 YUV 8-bit", 0},
        {"Velnor HL40 - 1080p 25 YUV 8-bit", 2},
        {"Velnor HL40 - 1080PsF 23.98 YUV 10-bit", 3},
        {"Velnor HL40 - 720p 59.94 YUV 8-bit", 2},
        {"Velnor HL40 - NTSC YUV 8-bit", 1},
        {"NTSC 480p x", 1},  // "NTSC" wins over "p "
        {"1080PsF and 720p both", 2},  // "p " before "PsF"
        {"1080i 50", 0},
    };
    for (auto [name, mode] : cases)
        EXPECT_EQ(mode, VlnSGVideoChan::_getResolutionScanMode(name)) << name;
}

TEST(AudioLayout, DiscreteInOrderMonoChannels)
{
    // The layout is a 12-byte header followed by 20 bytes for each channel, so 2 channels take 52
    // bytes and 16 take 332. The size is written out because sizeof(AudioChannelLayout) already
    // includes one description.
    for (int channels : {2, 8, 16}) {
        std::vector<uint8_t> bytes = VlnSGAudioChan::makeChannelLayout(channels);
        ASSERT_EQ(size_t(12 + 20 * channels), bytes.size());
        const auto* layout = reinterpret_cast<const AudioChannelLayout*>(bytes.data());
        // The tag's low 16 bits carry the channel count, so 8 channels give 0x930008; tag and
        // description count have to agree.
        EXPECT_EQ(0x930000u + uint32_t(channels), layout->mChannelLayoutTag);
        EXPECT_EQ(uint32_t(channels), layout->mNumberChannelDescriptions);
        for (int i = 0; i < channels; ++i) {
            AudioChannelDescription description;
            // Description i is copied from its byte offset, the second from 32, because the struct
            // declares an array of just one.
            memcpy(&description, bytes.data() + 12 + 20 * i, sizeof description);
            EXPECT_EQ(42u, description.mChannelLabel);
        }
    }
    // No channels still gives a valid header, with no descriptions after it.
    EXPECT_EQ(12u, VlnSGAudioChan::makeChannelLayout(0).size());
}

TEST(AudioFormat, MadeMovieSafe)
{
    struct Case {
        const char* name;
        uint32_t flags, bits, bytes;  // in
        uint32_t outFlags, outBits, outBytes;
    };
    // Short names for the linear PCM flags: float, signed integer, packed, non-interleaved, and
    // aligned high.
    constexpr uint32_t F = 0x1, S = 0x4, P = 0x8, N = 0x20, H = 0x10;
    // With two channels the bytes out are 2 * outBits / 8: 20-bit samples widened to 24 give 6.
    // The non-interleaved row goes from 4 to 8 because its frame counted one channel and the
    // interleaved result counts both. The second row also shows that the signed flag is dropped
    // from float formats.
    const Case cases[] = {
        {"float 24 becomes float 32 packed", F | P, 24, 6, F | P, 32, 8},
        {"float 32 stays", F | P | S, 32, 8, F | P, 32, 8},
        {"float 48 becomes 64", F, 48, 12, F | P, 64, 16},
        {"8-bit integer stays unsigned", P, 8, 2, P, 8, 2},
        {"20-bit integer unpacked becomes 24-bit packed signed", H, 20, 8, S | P, 24, 6},
        {"non-interleaved 32-bit integers", S | P | N, 32, 4, S | P, 32, 8},
    };
    for (const Case& c : cases) {
        AudioStreamBasicDescription format{};
        format.mFormatID = kAudioFormatLinearPCM;
        format.mFormatFlags = c.flags;
        format.mBitsPerChannel = c.bits;
        format.mBytesPerFrame = format.mBytesPerPacket = c.bytes;
        format.mChannelsPerFrame = 2;
        // Not a valid value for linear PCM, where a packet is one frame; it is set so that the
        // check for 1 below proves the field was rewritten.
        format.mFramesPerPacket = 4;
        VlnSGAudioChan::makeASBDMovieSafe(&format);
        EXPECT_EQ(c.outFlags, format.mFormatFlags) << c.name;
        EXPECT_EQ(c.outBits, format.mBitsPerChannel) << c.name;
        EXPECT_EQ(c.outBytes, format.mBytesPerFrame) << c.name;
        EXPECT_EQ(c.outBytes, format.mBytesPerPacket) << c.name;
        EXPECT_EQ(1u, format.mFramesPerPacket) << c.name;
    }
    // A format other than linear PCM has to pass through untouched, since its packets really do
    // hold many frames.
    AudioStreamBasicDescription other{};
    other.mFormatID = 'aac ';
    other.mFramesPerPacket = 1024;
    VlnSGAudioChan::makeASBDMovieSafe(&other);
    EXPECT_EQ(1024u, other.mFramesPerPacket);
}

TEST(VolumeSliders, PositionsAndGains)
{
    // Position 600 gives (600 - 400) / 400 * 7 + 1 = 4.5, and back, 3.5 / 7 * 400 + 400 = 600.
    // Position 400 and gain 1.0 both take the lower branch, where the two halves meet.
    const std::pair<double, double> cases[] = {{600, 4.5}, {200, 0.5}, {800, 8.0}, {400, 1.0}, {0, 0.0}};
    for (auto [position, gain] : cases) {
        EXPECT_DOUBLE_EQ(gain, VolumeControlTransformer::gainForPosition(position)) << position;
        EXPECT_DOUBLE_EQ(position, VolumeControlTransformer::positionForGain(gain)) << gain;
    }
    VolumeControl control;  // registers the transformer the sliders are bound through
    NSValueTransformer* registered = NSValueTransformer::valueTransformerForName(NSSTR("VolumeControlTransformer"));
    ASSERT_NE(nullptr, registered);
    // Slider to gain is the reverse direction: the forward transform turns a stored gain into a
    // position.
    EXPECT_DOUBLE_EQ(4.5, dynamic_cast<NSNumber*>(registered->reverseTransformedValue(NSNumber::numberWithDouble(600)))
                              ->doubleValue());
}

// A slider moved between blocks ramps the gain across the next block only, then holds.
TEST(VolumeControl, AChangeRampsOverOneBlockThenHolds)
{
    TempFolder root("volume");
    // The root is set before the controller is made, so that the volumes this test stores land in
    // the temporary folder.
    HL40PreferencesSetRoot(root.path().c_str());
    PreferencesController preferences;
    VolumeControl control;
    control.setPreferencesController(&preferences);
    std::vector<AudioVuMeterValueMono> shown;
    control.setMeter({nullptr, [&](const AudioVuMeterValueMono* values, int count) {
                          shown.assign(values, values + count);
                      }});
    control.setNumberOfAudioChannels(2);
    EXPECT_TRUE(control.is2Tracks());
    EXPECT_TRUE(control.is4Tracks());
    EXPECT_FALSE(control.is16Tracks());
    control.setVolumeTrack(1, 0.5f);
    EXPECT_EQ(0.5f, preferences.loadVolumeForTrack(1));  // stored on every change
    // A 24-bit sample in the upper bytes of 32 bits, 0x40000000, half of positive full scale, so
    // unity gain leaves it well short of clipping.
    const int32_t full = 0x400000 << 8;
    // Interleaved: even indexes are track 1, odd ones track 2, so block[2047 * 2] below is track
    // 1's last sample.
    std::vector<int32_t> block(2048 * 2, full);
    control.setData(block.data(), 2048, block.size() * 4);
    // One ramp step is about 0.5 / 2048 of the level, so the 1% tolerance allows the ramp to begin
    // on the first sample or one step later.
    EXPECT_NEAR(double(full), double(block[0]), double(full) * 0.01);  // starts at unity
    EXPECT_NEAR(double(full) * 0.5, double(block[2047 * 2]), double(full) * 0.01);  // ends at the new gain
    EXPECT_EQ(block[1], full);  // the other track is untouched
    std::vector<int32_t> next(2048 * 2, full);
    control.setData(next.data(), 2048, next.size() * 4);
    EXPECT_NEAR(double(full) * 0.5, double(next[0]), double(full) * 0.01);  // holds
    // The meter gets 16 values even for two channels; those past the channel count hold -999.9.
    ASSERT_EQ(16u, shown.size());
    EXPECT_GT(shown[1].VuResult, -999.0f);
    EXPECT_EQ(-999.9f, shown[2].VuResult);

    // Twelve channels: passed unchanged, the meter stays silent.
    control.setNumberOfAudioChannels(12);
    EXPECT_TRUE(control.is16Tracks());
    std::vector<int32_t> twelve(1024 * 12, full);
    control.setData(twelve.data(), 2048, twelve.size() * 4);
    EXPECT_EQ(std::vector<int32_t>(1024 * 12, full), twelve);
    EXPECT_EQ(-999.9f, shown[0].VuResult);
    HL40PreferencesSetRoot(nullptr);
}

TEST(PreviewGeometry, HalfWidthAndRowLengths)
{
    struct Case {
        int width, height;
        bool anamorphic;
        double halfWidth;
    };
    // The anamorphic flag changes the SD picture, 0.8318 to 1.0000 at 720x486, and leaves
    // 1920x1080 as it was.
    for (const Case& c : {Case{1920, 1080, false, 0.9899}, Case{1920, 1080, true, 0.9899}, Case{720, 486, false, 0.8318},
             Case{720, 486, true, 1.0000}, Case{720, 576, true, 1.0142}, Case{1280, 720, false, 0.9899}})
        EXPECT_NEAR(c.halfWidth, previewHalfWidth(c.width, c.height, c.anamorphic), 0.0001)
            << c.width << "x" << c.height << " " << c.anamorphic;
    // Without the flag a row is two bytes a pixel, 1920 * 2 = 3840. With it the length is not
    // strictly proportional to the width: scaling 2560 from 1920 down to 1280 would give 1706.7,
    // where the result is 1728.
    EXPECT_EQ(1728, previewRowLength(1280, true));
    EXPECT_EQ(2560, previewRowLength(1920, true));
    EXPECT_EQ(960, previewRowLength(720, true));
    EXPECT_EQ(3840, previewRowLength(1920, false));
}

// Two requests before the next frames: two files from two frames, each under its own name; each grab keeps its own
// copy of the pixels, so a frame buffer reused at once changes nothing. A grab that cannot be written is said.
TEST(FrameGrabs, EachRequestKeepsItsPathFormatAndPixels)
{
    TempFolder folder("grabs");
    std::atomic<int> failures{0};
    std::mutex causesLock;
    std::vector<std::pair<std::string, std::string>> causes;
    // The callback uses the three locals above by reference, so they are declared before the
    // writer and outlive it.
    FrameGrabWriter writer([&](const std::string& path, const char* cause) {
        std::lock_guard<std::mutex> guard(causesLock);
        causes.emplace_back(path, cause);
        // Counted after the cause is stored, so a reader that sees 2 here also finds both entries
        // in causes.
        ++failures;
    });
    writer.grabFrame(folder.file("a.png"), 4);
    writer.grabFrame(folder.file("b.bmp"), 1);
    writer.grabFrame("", 0);
    writer.grabFrame(folder.file("missing/c.tiff"), 0);
    // Requests are counted as they are made, including the two that will fail.
    EXPECT_EQ(4, writer.getNumberOfFramesToGrab());
    constexpr int kW = 12, kH = 4;
    std::vector<uint8_t> buffer;
    // Each frame serves one waiting request, so four frames empty the queue and the fifth has
    // nothing to do.
    for (int n = 0; n < 5; ++n) {
        buffer = framePicture(kW, kH, n);
        for (size_t i = 0; i < buffer.size(); i += 2)
            buffer[i + 1] = uint8_t(16 + 40 * n);  // luma by frame
        writer.saveImage(buffer.data(), kW, kH, kW * 2, '2vuy');
        std::fill(buffer.begin(), buffer.end(), 0);  // the digitizer reuses its buffer
    }
    EXPECT_EQ(0, writer.getNumberOfFramesToGrab());
    // Waits for both failure reports as well as for idleness, because causes is then read without
    // its lock.
    while (!writer.isIdle() || failures < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(2, failures.load());
    // Each failure with its file and the cause.
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"", "FrameGrabNoPath"},
                  {folder.file("missing/c.tiff"), "FrameGrabFolderMissing"}}),
        causes);
    NSAutoreleasePool pool;
    NSBitmapImageRep* first = NSBitmapImageRep::imageRepWithData(
        NSData::dataWithContentsOfFile(NSString::string(folder.file("a.png"))));
    NSBitmapImageRep* second = NSBitmapImageRep::imageRepWithData(
        NSData::dataWithContentsOfFile(NSString::string(folder.file("b.bmp"))));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(kW, first->pixelsWide());
    // Room for four samples, as getPixel stores one value for each sample of the pixel.
    NSUInteger a[4], b[4];
    first->getPixel(a, 0, 0);
    second->getPixel(b, 0, 0);
    // Luma was 16 in the first frame and 56 in the second. Only the order is compared, so the test
    // does not depend on the exact conversion to RGB.
    EXPECT_LT(a[1], b[1]);  // the first from the darker first frame
    // The writer reports a missing folder and does not create it.
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing")));
}

TEST(FrameGrabs, TenBitFramesBecomeEightBitPairs)
{
    // One v210 group: Cb0 Y0 Cr0 | Y1 Cb2 Y2 | Cr2 Y3 Cb4 | Y4 Cr4 Y5, values 4 x (1..12).
    uint32_t words[4];
    uint16_t v[12];
    // Multiples of 4 lose nothing when ten bits become eight: 4 becomes 1 and 48 becomes 12,
    // whether the conversion rounds or truncates.
    for (int i = 0; i < 12; ++i)
        v[i] = uint16_t(4 * (i + 1));
    // Three 10-bit values to a word, the first lowest: word 0 is 4 | 8 << 10 | 12 << 20 =
    // 0xC02004.
    for (int w = 0; w < 4; ++w)
        words[w] = uint32_t(v[3 * w]) | uint32_t(v[3 * w + 1]) << 10 | uint32_t(v[3 * w + 2]) << 20;
    // Six pixels in one 16-byte row become 12 bytes. Both formats keep the components in the same
    // order, so the result simply counts up.
    std::vector<uint8_t> packed = FrameGrabWriter::packed2vuy(reinterpret_cast<uint8_t*>(words), 6, 1, 16, 'v210');
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), packed);
}

// Gives each test an empty preferences folder of its own and collects the alerts that would be
// shown, so that a test can require silence.
class Compressor : public ::testing::Test {
protected:
    void SetUp() override
    {
        HL40PreferencesSetRoot(root.path().c_str());
        EnterMovies();
        setShowErrorObserver([this](const std::string& text) { alerts.push_back(text); });
    }
    void TearDown() override
    {
        // The observer holds this fixture's address and has to go before the fixture does.
        setShowErrorObserver(nullptr);
        HL40PreferencesSetRoot(nullptr);
    }
    // Settings of the Standard Compression component choosing the codec, as the dialog would store them.
    static NSData* settingsFor(CodecType codec)
    {
        ComponentInstance sc = OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
        SCSpatialSettings spatial{};
        // Reads the component's current settings first, so that only the codec differs from its
        // defaults.
        SCGetInfo(sc, scSpatialSettingsType, &spatial);
        spatial.codecType = codec;
        SCSetInfo(sc, scSpatialSettingsType, &spatial);
        QTAtomContainer container = nullptr;
        SCGetSettingsAsAtomContainer(sc, &container);
        // dataWithBytes copies the handle's contents, which is why the container can be disposed
        // of right after.
        NSData* data = NSData::dataWithBytes(*container, NSUInteger(GetHandleSize(container)));
        QTDisposeAtomContainer(container);
        CloseComponent(sc);
        return data;
    }
    void storeSettings(NSData* settings)
    {
        NSUserDefaults* defaults = PreferencesController::userDefaults();
        defaults->setObject(settings, NSSTR("codecSettings"));
        defaults->setBool(true, NSSTR("codecHasBeenConfigured"));
        defaults->synchronize();
    }
    TempFolder root{"compressor"};
    std::vector<std::string> alerts;
};

TEST_F(Compressor, WithoutSettingsItIsMadeButEncodesNothing)
{
    auto compressor = VlnCompressor::initWithWidth(64, 48, 3000);
    ASSERT_TRUE(compressor);
    EXPECT_FALSE(compressor->isConfigured());
    EXPECT_TRUE(alerts.empty());
    // A zero width is refused with null, unlike absent settings, which still give a compressor.
    EXPECT_EQ(nullptr, VlnCompressor::initWithWidth(0, 48, 3000));
}

// The settings choose the codec; every input selection gives the writer its scan mode, even at the same size.
TEST_F(Compressor, StoredSettingsChooseTheCodecAndEveryInputGivesItsScanMode)
{
    NSAutoreleasePool pool;
    storeSettings(settingsFor('v210'));
    auto compressor = VlnCompressor::initWithWidth(1920, 1080, 2500);
    ASSERT_TRUE(compressor);
    EXPECT_TRUE(compressor->isConfigured());
    EXPECT_EQ(CodecType('v210'), compressor->getCodec());
    TempFolder folder("scan");
    ASSERT_EQ(noErr, compressor->setCompressionProperties(1920, 1080, 2500, 0));
    // Only the scan mode differs from the call before, so a shortcut taken on equal size and rate
    // would lose it; the "progressive" check on the finished file would then fail.
    ASSERT_EQ(noErr, compressor->setCompressionProperties(1920, 1080, 2500, 2));  // 1080i50, then 1080p25
    ASSERT_EQ(noErr, compressor->setPath(folder.file("p.mov")));
    compressor->getMovieWriter()->startRecording();
    std::vector<uint8_t> picture = framePicture(1920, 1080, 1);
    for (int n = 0; n < 2; ++n) {
        CVPixelBufferRef buffer = nullptr;
        // The pixel buffer refers to picture's memory without copying it, so picture has to
        // outlive the encoding of both frames.
        ASSERT_EQ(kCVReturnSuccess, CVPixelBufferCreateWithBytes(nullptr, 1920, 1080, '2vuy', picture.data(),
                                        1920 * 2, nullptr, nullptr, nullptr, &buffer));
        // At a time scale of 2500, a step of 100 is one frame at 25 a second.
        EXPECT_EQ(noErr, compressor->compressFrame(buffer, n * 100));
        CVPixelBufferRelease(buffer);
    }
    // The order matters: no more frames, then wait for those under way, then close the movie. The
    // file is probed only after that, and both frames must be in it.
    compressor->stopCompression();
    while (!compressor->isCompressionDone())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(noErr, compressor->stopRecording());
    ProbedMovie movie = probe(folder.file("p.mov"));
    EXPECT_EQ("v210", movie.videoCodec);
    EXPECT_EQ("progressive", movie.fieldOrder);
    EXPECT_EQ(2u, movie.frames.size());
    // The stored settings are the ones that worked.
    PreferencesController::userDefaults()->synchronize();
    EXPECT_TRUE(PreferencesController::userDefaults()->boolForKey(NSSTR("codecHasBeenConfigured")));
}

TEST_F(Compressor, DamagedOrMissingCodecSettingsFallBack)
{
    NSAutoreleasePool pool;
    // Eight bytes, too few for a whole settings container; the compressor must still be made, and
    // without an alert.
    const uint8_t damaged[] = {0, 0, 0, 40, 's', 'e', 'a', 'n'};
    storeSettings(NSData::dataWithBytes(damaged, sizeof damaged));
    auto compressor = VlnCompressor::initWithWidth(64, 48, 3000);
    ASSERT_TRUE(compressor);
    // A codec no longer installed falls back to 'rle ', which is not installed here either: nothing is encoded.
    storeSettings(settingsFor('dvc '));
    auto dv = VlnCompressor::initWithWidth(1920, 1080, 2997);
    ASSERT_TRUE(dv);
    // The compressor exists but is not configured, the same state as with no settings stored at
    // all.
    EXPECT_FALSE(dv->isConfigured());
    EXPECT_TRUE(alerts.empty());
}

}  // namespace
