// The device list as the player and the capture program read it: the default output first, then the box's
// engines by name and unique identifier, each with one stream in its direction and the engine's format.
#include <CoreAudio/CoreAudio.h>

#include <Hl40Testing/MachineTest.h>

#include <string>
#include <vector>

namespace {

// Tests that query through the CoreAudio property calls alone: devicesIn() turns a scope into
// device ids, and text() turns an id and a selector into a string. Both helpers report a failed
// call with EXPECT, so the test goes on after it.
class AudioHardwareTest : public Hl40Testing::MachineTest {
protected:
    std::string boxes() const override { return "standard"; }

    static std::vector<AudioDeviceID> devicesIn(AudioObjectPropertyScope scope)
    {
        // The list's length is not known beforehand, so the first call asks for its size in bytes
        // and the second fills a vector of that many ids: 8 bytes make two 4-byte ids.
        AudioObjectPropertyAddress address{kAudioHardwarePropertyDevices, scope, kAudioObjectPropertyElementMain};
        uint32_t size = 0;
        EXPECT_EQ(0, AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &address, 0, nullptr, &size));
        std::vector<AudioDeviceID> ids(size / sizeof(AudioDeviceID));
        EXPECT_EQ(0, AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, &size, ids.data()));
        return ids;
    }

    static std::string text(AudioDeviceID device, AudioObjectPropertySelector selector)
    {
        AudioObjectPropertyAddress address{selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
        // The property hands over a reference that the caller owns, so the string is copied into
        // the buffer before it is released.
        CFStringRef string = nullptr;
        uint32_t size = sizeof string;
        EXPECT_EQ(0, AudioObjectGetPropertyData(device, &address, 0, nullptr, &size, &string));
        char buffer[1024] = {};
        CFStringGetCString(string, buffer, sizeof buffer, kCFStringEncodingUTF8);
        CFRelease(string);
        return buffer;
    }
};

TEST_F(AudioHardwareTest, ListsTheDefaultOutputThenTheBoxEnginesWithNamesAndIdentifiers)
{
    std::vector<AudioDeviceID> outputs = devicesIn(kAudioObjectPropertyScopeOutput);
    // Fatal, because the lines below index both entries.
    ASSERT_EQ(2u, outputs.size());
    EXPECT_EQ("Default Output", text(outputs[0], kAudioObjectPropertyName));
    EXPECT_EQ("Velnor HL40 Audio Output", text(outputs[1], kAudioObjectPropertyName));
    // The identifier must lead back to the very device it was read from, not merely be present.
    std::string uid = text(outputs[1], kAudioDevicePropertyDeviceUID);
    CFStringRef uidString = CFStringCreateWithCString(nullptr, uid.c_str(), kCFStringEncodingUTF8);
    EXPECT_EQ(outputs[1], HL40AudioDeviceForUID(uidString));
    CFRelease(uidString);
    // The global scope joins both directions: the two outputs and the input read below.
    EXPECT_EQ(3u, devicesIn(kAudioObjectPropertyScopeGlobal).size());

    AudioDeviceID input = devicesIn(kAudioObjectPropertyScopeInput).at(0);
    EXPECT_EQ("Velnor HL40 Audio Input", text(input, kAudioObjectPropertyName));
    // Room for a single stream id is offered. The physical format is then asked of that stream,
    // not of the device.
    AudioObjectPropertyAddress streams{kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput, 0};
    AudioStreamID stream = 0;
    uint32_t size = sizeof stream;
    ASSERT_EQ(0, AudioObjectGetPropertyData(input, &streams, 0, nullptr, &size, &stream));
    AudioObjectPropertyAddress physical{kAudioStreamPropertyPhysicalFormat, kAudioObjectPropertyScopeGlobal, 0};
    AudioStreamBasicDescription format{};
    // The size is both input and output, and still holds that of a stream id from the call before.
    size = sizeof format;
    ASSERT_EQ(0, AudioObjectGetPropertyData(stream, &physical, 0, nullptr, &size, &format));
    EXPECT_EQ(48000.0, format.mSampleRate);
    EXPECT_EQ(16u, format.mChannelsPerFrame);
    // Compared whole, so a packed or float flag would fail too. Each sample is 24 bits at the high
    // end of a 4-byte slot: 16 channels * 4 bytes = 64 bytes per frame.
    EXPECT_EQ(uint32_t(kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh), format.mFormatFlags);
    EXPECT_EQ(24u, format.mBitsPerChannel);
    EXPECT_EQ(64u, format.mBytesPerFrame);
}

TEST_F(AudioHardwareTest, AStringIntoTooSmallABufferAndAnUnknownObjectAreRefused)
{
    AudioObjectPropertyAddress name{kAudioObjectPropertyName, kAudioObjectPropertyScopeGlobal, 0};
    // Two bytes cannot hold a CFStringRef, which is a pointer.
    uint16_t small = 0;
    uint32_t size = sizeof small;
    EXPECT_EQ(kAudioHardwareBadPropertySizeError, AudioObjectGetPropertyData(2, &name, 0, nullptr, &size, &small));
    CFStringRef string = nullptr;
    // The right size this time, so that only the object id is wrong.
    size = sizeof string;
    EXPECT_EQ(kAudioHardwareBadObjectError, AudioObjectGetPropertyData(99, &name, 0, nullptr, &size, &string));
    // Two readings in a row may be equal, but the clock must not run backwards.
    uint64_t before = AudioGetCurrentHostTime();
    EXPECT_LE(before, AudioGetCurrentHostTime());
}

}  // namespace
