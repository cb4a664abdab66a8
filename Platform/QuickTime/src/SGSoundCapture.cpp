// Sound channels recording: the chosen input device through the audio-device interface, its frames gathered by the
// device's thread and handed out inside SGIdle in chunks of the channel's size, as the channel's stream format asks
// (its channel count through the channel map, 32-bit integers high-aligned or 32-bit floats).
#include "SequenceGrabberRecords.h"
#include "SoundSamples.h"

#include <AudioDevice/AudioDevice.h>
#include <CoreAudio/CoreAudio.h>
#include <Machine/Clock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>

namespace QuickTimeLayer {

// How long a stop waits for the sound heard before it to come through the device, at most: the pictures' own wait
// at the stop is as long, and the audio path's margin on a computer that is not overloaded is about 50 ms. The
// stop holds the window meanwhile; what did not come by then is silence in the recording, counted as lost.
constexpr Machine::Time kStopWait = 250 * Machine::kNanosPerMilli;
// Frames heard this much later than the frames before them leave room for stand after a time the device heard
// nothing. Less is the jitter of the device's time stamps, or a wait the box's input holds its sound through (its
// engine waits up to a tenth of a second for a command served late and carries on without a gap).
constexpr Machine::Time kUnheardAtLeast = 100 * Machine::kNanosPerMilli;

struct SoundCapture {
    std::unique_ptr<AudioDevice::Device> device;
    bool forRecord = false;
    uint32_t channels = 0;
    std::mutex lock;
    Machine::WaitQueue received;  // woken as frames come
    std::deque<float> samples;  // interleaved frames of the device's channels, not yet handed out
    uint64_t handedOut = 0;     // frames, the next chunk's time in the channel's scale
    // The last frames received: their place among the frames gathered, and when the device heard the first.
    uint64_t gathered = 0;
    uint64_t stampFrame = 0;
    uint64_t stampHostTime = 0;
    // The device's sample time the next frames should have; frames it lost on the way, not yet told.
    bool hasNextSampleTime = false;
    uint64_t nextSampleTime = 0;
    uint64_t lost = 0;

    // Under `lock`: frames that never reached this program (a gap in the device's sample times), and the time the
    // device heard nothing (frames heard later than those before them leave room for: the box stalled longer than
    // it holds its input), are gathered as silence, so the sound after them keeps its place against the picture,
    // and counted.
    void receive(const float* frames, uint32_t count, uint64_t sampleTime, uint64_t hostTime)
    {
        uint64_t missing = hasNextSampleTime && sampleTime > nextSampleTime ? sampleTime - nextSampleTime : 0;
        if (gathered != 0) {
            const uint64_t expected = hostTimeOf(gathered + missing);
            if (hostTime > expected + uint64_t(kUnheardAtLeast))
                missing += (hostTime - expected) * device->sampleRate() / uint64_t(Machine::kNanosPerSecond);
        }
        if (missing) {
            samples.insert(samples.end(), size_t(missing) * channels, 0.0f);
            gathered += missing;
            lost += missing;
        }
        hasNextSampleTime = true;
        nextSampleTime = sampleTime + count;
        samples.insert(samples.end(), frames, frames + size_t(count) * channels);
        stampFrame = gathered;
        stampHostTime = hostTime;
        gathered += count;
    }

    // When the device heard frame `frame` of those gathered (they follow each other without a gap). Under `lock`.
    uint64_t hostTimeOf(uint64_t frame) const
    {
        const int64_t since = int64_t(frame) - int64_t(stampFrame);
        return uint64_t(int64_t(stampHostTime) + since * Machine::kNanosPerSecond / int64_t(device->sampleRate()));
    }

    // Silence after the sound gathered, up to `end`: the sound that never came by then. Under `lock`.
    uint64_t fillUntil(uint64_t end)
    {
        const uint64_t ends = hostTimeOf(gathered);
        if (gathered == 0 || ends >= end)
            return 0;
        const uint64_t rate = device->sampleRate();
        const uint64_t missing = ((end - ends) * rate + uint64_t(Machine::kNanosPerSecond) - 1)
            / uint64_t(Machine::kNanosPerSecond);
        samples.insert(samples.end(), size_t(missing) * channels, 0.0f);
        gathered += missing;
        return missing;
    }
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

}  // namespace

OSErr startSound(ChannelRecord& channel, bool forRecord)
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
    capture->forRecord = forRecord;
    capture->channels = capture->device->channels();
    SoundCapture* raw = capture.get();
    error = capture->device->startInput(
        [raw](const float* samples, uint32_t frames, uint64_t sampleTime, uint64_t hostTime) {
            std::lock_guard<std::mutex> guard(raw->lock);
            raw->receive(samples, frames, sampleTime, hostTime);
            raw->received.wakeAll();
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

// The channel's pre-mix callback, when one is set, with the device's frames of a chunk.
void callPreMix(ChannelRecord& channel, std::vector<float>& frames, uint32_t channels, const AudioTimeStamp& stamp)
{
    std::vector<uint8_t> bytes = property(channel, kQTSGAudioPropertyID_PreMixCallback);
    SGAudioCallbackStruct callback{};
    if (bytes.size() != sizeof callback)
        return;
    memcpy(&callback, bytes.data(), sizeof callback);
    if (!callback.inputProc)
        return;
    AudioBufferList list{};
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {channels, uint32_t(frames.size() * sizeof(float)), frames.data()};
    callback.inputProc(channel.self, callback.inputProcRefCon, &stamp, UInt32(frames.size() / channels), &list);
}

// Hands out the sound gathered in chunks of the channel's size; with `last`, the rest too, as a shorter chunk.
OSErr handOutSound(ChannelRecord& channel, bool last)
{
    std::shared_ptr<SoundCapture> capture = channel.capture;
    if (capture) {
        std::lock_guard<std::mutex> guard(capture->lock);
        channel.dropped += long(capture->lost);
        capture->lost = 0;
    }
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
        AudioTimeStamp stamp{};
        {
            std::lock_guard<std::mutex> guard(capture->lock);
            const size_t gathered = capture->samples.size() / capture->channels;
            if (gathered == 0 || (gathered < chunk && !last))
                return noErr;
            chunk = std::min(chunk, gathered);
            size_t wanted = chunk * capture->channels;
            frames.assign(capture->samples.begin(), capture->samples.begin() + long(wanted));
            capture->samples.erase(capture->samples.begin(), capture->samples.begin() + long(wanted));
            stamp.mSampleTime = double(capture->handedOut);
            stamp.mHostTime = capture->hostTimeOf(capture->handedOut);
            stamp.mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid;
        }
        callPreMix(channel, frames, capture->channels, stamp);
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
                    word = uint32_t(integerSample(sample));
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

// What the device heard before the stop belongs to the recording: the sound ends with the picture, not where the
// device's latency or the last chunk left it. Sound still on its way when the wait ends is lost: silence stands in
// its place, so that the end of the pictures taken keeps its sound, and it is counted once handed out (a count
// before would have the channel's user refuse the sound that did come with it).
void finishSound(ChannelRecord& channel)
{
    std::shared_ptr<SoundCapture> capture = channel.capture;
    if (!capture)
        return;
    const Machine::Time stop = Machine::Clock::get().now();
    if (capture->forRecord) {
        std::unique_lock<std::mutex> guard(capture->lock);
        // Nothing came yet: the device had not begun to hear when the recording stopped.
        while (capture->gathered != 0 && capture->hostTimeOf(capture->gathered) < uint64_t(stop)
            && capture->device->endResult() == kIOReturnSuccess)
            if (capture->received.wait(guard, stop + kStopWait) == Machine::WaitQueue::Result::TimedOut)
                break;
    }
    capture->device->stop();
    uint64_t missing = 0;
    if (capture->forRecord) {
        std::lock_guard<std::mutex> guard(capture->lock);
        missing = capture->fillUntil(uint64_t(stop));
    }
    handOutSound(channel, true);
    channel.dropped += long(missing);
    channel.capture.reset();
}

}  // namespace QuickTimeLayer
