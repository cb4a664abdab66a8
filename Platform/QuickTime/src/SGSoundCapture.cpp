// Sound channels recording: the chosen input device through the audio-device interface, its frames gathered by the
// device's thread and handed out inside SGIdle in chunks of the channel's size, as the channel's stream format asks
// (its channel count through the channel map, 32-bit integers high-aligned or 32-bit floats).
#include "SequenceGrabberRecords.h"

#include <AudioDevice/AudioDevice.h>
#include <CoreAudio/CoreAudio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>

namespace QuickTimeLayer {

struct SoundCapture {
    std::unique_ptr<AudioDevice::Device> device;
    uint32_t channels = 0;
    std::mutex lock;
    std::deque<float> samples;  // interleaved frames of the device's channels, not yet handed out
    uint64_t handedOut = 0;     // frames, the next chunk's time in the channel's scale
};

namespace {

// A property of the channel as stored, or empty.
std::vector<uint8_t> property(const ChannelRecord& channel, QTPropertyID id)
{
    auto it = channel.properties.find({kQTPropertyClass_SGAudio, id});
    return it == channel.properties.end() ? std::vector<uint8_t>() : it->second;
}

std::string deviceName(CFStringRef uid)
{
    AudioDeviceID device = uid ? HL40AudioDeviceForUID(uid) : AudioDeviceID(kAudioObjectUnknown);
    CFStringRef name = nullptr;
    AudioObjectPropertyAddress address{
        kAudioObjectPropertyName, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
    uint32_t size = sizeof name;
    if (device == kAudioObjectUnknown
        || AudioObjectGetPropertyData(device, &address, 0, nullptr, &size, &name) != noErr || !name)
        return {};
    char text[256] = {};
    CFStringGetCString(name, text, sizeof text, kCFStringEncodingUTF8);
    CFRelease(name);
    return text;
}

int32_t toInteger(float sample)
{
    double scaled = std::nearbyint(double(sample) * 2147483648.0);
    return int32_t(std::fmax(-2147483648.0, std::fmin(2147483647.0, scaled)));
}

}  // namespace

OSErr startSound(ChannelRecord& channel)
{
    stopSound(channel);
    std::string name = deviceName(channel.deviceUID);
    if (name.empty())
        return noErr;  // no device: the channel runs and records nothing
    IOReturn error = kIOReturnSuccess;
    auto capture = std::make_shared<SoundCapture>();
    capture->device = AudioDevice::Device::open(name, &error);
    if (!capture->device)
        return noDeviceForChannel;
    capture->channels = capture->device->channels();
    SoundCapture* raw = capture.get();
    error = capture->device->startInput([raw](const float* samples, uint32_t frames, uint64_t) {
        std::lock_guard<std::mutex> guard(raw->lock);
        raw->samples.insert(raw->samples.end(), samples, samples + size_t(frames) * raw->channels);
    });
    if (error != kIOReturnSuccess)
        return noDeviceForChannel;
    channel.capture = capture;
    return noErr;
}

void stopSound(ChannelRecord& channel)
{
    if (channel.capture)
        channel.capture->device->stop();
    channel.capture.reset();
}

namespace {

// Hands out the sound gathered in chunks of the channel's size; with `last`, the rest too, as a shorter chunk.
OSErr handOutSound(ChannelRecord& channel, bool last)
{
    std::shared_ptr<SoundCapture> capture = channel.capture;
    GrabberRecord* grabber = channel.grabber;
    std::vector<uint8_t> formatBytes = property(channel, kQTSGAudioPropertyID_StreamFormat);
    if (!capture || !grabber || !grabber->dataProc || formatBytes.size() != sizeof(AudioStreamBasicDescription))
        return noErr;
    AudioStreamBasicDescription format;
    memcpy(&format, formatBytes.data(), sizeof format);
    std::vector<uint8_t> mapBytes = property(channel, kQTSGAudioPropertyID_ChannelMap);
    std::vector<int32_t> map(mapBytes.size() / sizeof(int32_t));
    if (!map.empty())
        memcpy(map.data(), mapBytes.data(), map.size() * sizeof(int32_t));
    Float32 chunkSeconds = 1.0f / 30;
    std::vector<uint8_t> chunkBytes = property(channel, kQTSGAudioPropertyID_ChunkSize);
    if (chunkBytes.size() == sizeof chunkSeconds)
        memcpy(&chunkSeconds, chunkBytes.data(), sizeof chunkSeconds);
    uint32_t out = format.mChannelsPerFrame;
    size_t chunk = size_t(std::max(1.0, std::round(double(chunkSeconds) * format.mSampleRate)));
    bool floats = format.mFormatFlags & kAudioFormatFlagIsFloat;
    if (out == 0 || format.mBytesPerFrame != 4 * out)
        return noErr;  // only 32-bit words: integers high-aligned, or floats
    for (;;) {
        std::vector<float> frames;
        {
            std::lock_guard<std::mutex> guard(capture->lock);
            const size_t gathered = capture->samples.size() / capture->channels;
            if (gathered == 0 || (gathered < chunk && !last))
                return noErr;
            chunk = std::min(chunk, gathered);
            size_t wanted = chunk * capture->channels;
            frames.assign(capture->samples.begin(), capture->samples.begin() + long(wanted));
            capture->samples.erase(capture->samples.begin(), capture->samples.begin() + long(wanted));
        }
        std::vector<uint32_t> block(chunk * out);
        for (size_t f = 0; f < chunk; ++f)
            for (uint32_t c = 0; c < out; ++c) {
                int32_t source = c < map.size() ? map[c] : int32_t(c);
                float sample = source >= 0 && uint32_t(source) < capture->channels
                    ? frames[f * capture->channels + uint32_t(source)]
                    : 0.0f;
                uint32_t word;
                if (floats)
                    memcpy(&word, &sample, sizeof word);
                else
                    word = uint32_t(toInteger(sample));
                block[f * out + c] = word;
            }
        long offset = 0;
        TimeValue time = TimeValue(capture->handedOut);
        capture->handedOut += chunk;
        if (OSErr error = grabber->dataProc(channel.self, reinterpret_cast<Ptr>(block.data()),
                long(block.size() * sizeof(uint32_t)), &offset, channel.refCon, time, seqGrabWriteAppend,
                grabber->dataProcRefCon))
            return error;
    }
}

}  // namespace

OSErr idleSound(ChannelRecord& channel)
{
    return handOutSound(channel, false);
}

// What the device gathered before the stop belongs to the recording: the sound ends with the picture, not up to a
// chunk and an idle earlier.
void finishSound(ChannelRecord& channel)
{
    if (!channel.capture)
        return;
    channel.capture->device->stop();
    handOutSound(channel, true);
    channel.capture.reset();
}

}  // namespace QuickTimeLayer
