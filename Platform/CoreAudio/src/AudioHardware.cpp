// The system's audio devices: a default output that plays to nothing, then each device of the audio-device
// interface (the box's engines), with their names, unique identifiers, one stream each and its format.
#include <AudioDevice/AudioDevice.h>
#include <CoreAudio/AudioHardware.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Answers property queries on three kinds of audio object: the system, its devices and their
// streams. Each query goes through property(), which picks a handler by the object's ID; the
// handler reports the value's size and, when given a buffer, copies the value out. Nothing is
// cached: the device list is rebuilt for every lookup that needs it, and a device's ID is its
// position in that list. An ID can therefore mean another device once the list has changed, while
// the unique identifier follows the device's name.
constexpr AudioDeviceID kDefaultOutput = 2;
constexpr AudioDeviceID kFirstDevice = 3;
// Device IDs have to stay below this, because property() takes every ID from here up as a stream.
// Device 3 has stream 0x1003.
constexpr AudioStreamID kStreamBase = 0x1000;  // a device's stream is kStreamBase + the device
const char* const kDefaultOutputName = "Default Output";
const char* const kDefaultOutputUID = "HL40DefaultOutput";

struct DeviceInfo {
    std::string name;
    std::string uid;
    bool output = true;
    uint32_t channels = 2;
    double rate = 48000;
};

// The list as it stands now: devices come and go with the boxes.
std::vector<DeviceInfo> devices()
{
    std::vector<DeviceInfo> list{DeviceInfo{kDefaultOutputName, kDefaultOutputUID, true, 2, 48000}};
    for (const std::string& name : AudioDevice::deviceNames()) {
        // These defaults stand when the device can't be opened, for example because it went away
        // after it was named. It keeps its place in the list, so the IDs after it don't move.
        DeviceInfo info{name, "HL40AudioDevice:" + name, true, 2, 48000};
        // The device is opened only to read its format; the connection closes at the end of this
        // block.
        if (auto device = AudioDevice::Device::open(name)) {
            info.output = device->isOutput();
            info.channels = device->channels();
            info.rate = device->sampleRate();
        }
        list.push_back(info);
    }
    return list;
}

// Turns a device ID into its entry in a fresh list, and leaves `info` untouched when there is
// none.
bool deviceAt(AudioObjectID id, DeviceInfo& info)
{
    auto list = devices();
    if (id == kDefaultOutput) {
        info = list[0];
        return true;
    }
    // The lower bound is tested first because the subtraction is unsigned and would wrap for IDs 0
    // and 1. With three entries, IDs 3 and 4 map to positions 1 and 2, and ID 5 gives 3, which is
    // refused.
    if (id < kFirstDevice || id - kFirstDevice + 1 >= list.size())
        return false;
    info = list[id - kFirstDevice + 1];
    return true;
}

AudioStreamBasicDescription formatOf(const DeviceInfo& info)
{
    AudioStreamBasicDescription f{};
    f.mSampleRate = info.rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
    f.mBitsPerChannel = 32;
    f.mChannelsPerFrame = info.channels;
    f.mFramesPerPacket = 1;
    // One packet is one interleaved frame of 4-byte samples, so stereo gives 8 bytes for both.
    f.mBytesPerFrame = f.mBytesPerPacket = 4 * info.channels;
    return f;
}

// Copies a value of fixed size. A larger buffer is accepted and *ioDataSize is lowered to the
// bytes written; a smaller one leaves both the buffer and its size as they were.
OSStatus copyOut(const void* value, uint32_t size, uint32_t* ioDataSize, void* outData)
{
    if (!ioDataSize || !outData || *ioDataSize < size)
        return kAudioHardwareBadPropertySizeError;
    memcpy(outData, value, size);
    *ioDataSize = size;
    return kAudioHardwareNoError;
}

OSStatus stringOut(const std::string& text, uint32_t* ioDataSize, void* outData)
{
    CFStringRef string = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    OSStatus status = copyOut(&string, sizeof string, ioDataSize, outData);
    // On success the caller owns the string. When the copy fails nobody else holds the reference,
    // so it is released here; CFRelease must not be given null.
    if (status && string)
        CFRelease(string);
    return status;
}

// System object properties: the device list (every device, or those with a stream in the scope asked) and the
// default devices.
OSStatus systemProperty(const AudioObjectPropertyAddress& address, uint32_t* ioDataSize, void* outData, uint32_t* size)
{
    // The default output is fixed and the scope plays no part in the answer.
    if (address.mSelector == kAudioHardwarePropertyDefaultOutputDevice) {
        *size = sizeof(AudioDeviceID);
        AudioDeviceID id = kDefaultOutput;
        return outData ? copyOut(&id, *size, ioDataSize, outData) : kAudioHardwareNoError;
    }
    if (address.mSelector != kAudioHardwarePropertyDevices)
        return kAudioHardwareUnknownPropertyError;
    std::vector<AudioDeviceID> ids;
    auto list = devices();
    for (size_t i = 0; i < list.size(); ++i) {
        // Global takes every device. Otherwise the two sides must agree: output scope matches
        // output devices, and any other scope matches input devices.
        bool inScope = address.mScope == kAudioObjectPropertyScopeGlobal
            || (address.mScope == kAudioObjectPropertyScopeOutput) == list[i].output;
        // The inverse of deviceAt(): position 0 becomes ID 2, position 1 becomes ID 3. Both have
        // to change together.
        if (inScope)
            ids.push_back(i == 0 ? kDefaultOutput : kFirstDevice + static_cast<AudioDeviceID>(i) - 1);
    }
    *size = static_cast<uint32_t>(ids.size() * sizeof(AudioDeviceID));
    if (!outData)
        return kAudioHardwareNoError;
    if (!ioDataSize)
        return kAudioHardwareBadPropertySizeError;
    // Division drops a partial ID: a 10-byte buffer takes two 4-byte IDs, and *ioDataSize becomes
    // 8. A short buffer is no error here, unlike in copyOut().
    uint32_t fits = std::min<uint32_t>(*ioDataSize / sizeof(AudioDeviceID), static_cast<uint32_t>(ids.size()));
    memcpy(outData, ids.data(), fits * sizeof(AudioDeviceID));
    *ioDataSize = fits * static_cast<uint32_t>(sizeof(AudioDeviceID));
    return kAudioHardwareNoError;
}

// Each case sets *size before looking at outData, so a size query gets its answer without creating
// a string or copying anything.
OSStatus deviceProperty(AudioObjectID id, const AudioObjectPropertyAddress& address, uint32_t* ioDataSize,
    void* outData, uint32_t* size)
{
    DeviceInfo info;
    if (!deviceAt(id, info))
        return kAudioHardwareBadObjectError;
    switch (address.mSelector) {
    case kAudioObjectPropertyName:
        *size = sizeof(CFStringRef);
        return outData ? stringOut(info.name, ioDataSize, outData) : kAudioHardwareNoError;
    case kAudioDevicePropertyDeviceUID:
        *size = sizeof(CFStringRef);
        return outData ? stringOut(info.uid, ioDataSize, outData) : kAudioHardwareNoError;
    case kAudioDevicePropertyNominalSampleRate:
        *size = sizeof(double);
        return outData ? copyOut(&info.rate, *size, ioDataSize, outData) : kAudioHardwareNoError;
    case kAudioDevicePropertyStreams: {
        bool inScope = address.mScope == kAudioObjectPropertyScopeGlobal
            || (address.mScope == kAudioObjectPropertyScopeOutput) == info.output;
        AudioStreamID stream = kStreamBase + id;
        *size = inScope ? sizeof stream : 0;
        // A scope the device has no stream in is an empty list, not an error: the size is 0 and
        // the call succeeds.
        if (!outData || !inScope) {
            if (ioDataSize && outData)
                *ioDataSize = 0;
            return kAudioHardwareNoError;
        }
        return copyOut(&stream, *size, ioDataSize, outData);
    }
    default: return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus streamProperty(AudioObjectID id, const AudioObjectPropertyAddress& address, uint32_t* ioDataSize,
    void* outData, uint32_t* size)
{
    DeviceInfo info;
    // Taking the base off gives back the device's ID: 0x1002 is the default output's stream. An ID
    // such as 0x1000 yields 0, which deviceAt() refuses.
    if (!deviceAt(id - kStreamBase, info))
        return kAudioHardwareBadObjectError;
    if (address.mSelector == kAudioStreamPropertyPhysicalFormat || address.mSelector == kAudioStreamPropertyVirtualFormat) {
        AudioStreamBasicDescription format = formatOf(info);
        // What the engine moves: signed 24-bit samples in the upper bytes of 32-bit words; programs see floats.
        if (address.mSelector == kAudioStreamPropertyPhysicalFormat) {
            // The packed flag is left out since 24 valid bits don't fill the 32-bit word. The byte
            // counts from formatOf() still hold, as each sample keeps its 4 bytes.
            format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh;
            format.mBitsPerChannel = 24;
        }
        *size = sizeof format;
        return outData ? copyOut(&format, *size, ioDataSize, outData) : kAudioHardwareNoError;
    }
    if (address.mSelector == kAudioStreamPropertyDirection) {
        uint32_t direction = info.output ? 0 : 1;
        *size = sizeof direction;
        return outData ? copyOut(&direction, *size, ioDataSize, outData) : kAudioHardwareNoError;
    }
    return kAudioHardwareUnknownPropertyError;
}

// The common path of the three public property calls. A null outData asks for the size only, which
// arrives in `size`.
OSStatus property(AudioObjectID id, const AudioObjectPropertyAddress* address, uint32_t* ioDataSize, void* outData,
    uint32_t* size)
{
    if (!address)
        return kAudioHardwareBadPropertySizeError;
    if (id == kAudioObjectSystemObject)
        return systemProperty(*address, ioDataSize, outData, size);
    // What is neither the system object nor in the stream range is tried as a device, so unknown
    // IDs end in deviceAt()'s refusal.
    if (id >= kStreamBase)
        return streamProperty(id, *address, ioDataSize, outData, size);
    return deviceProperty(id, *address, ioDataSize, outData, size);
}

}  // namespace

extern "C" {

// Runs a size query and keeps only its status, so a stream list that is empty in the asked scope
// still counts as present.
Boolean AudioObjectHasProperty(AudioObjectID objectID, const AudioObjectPropertyAddress* address)
{
    uint32_t size = 0;
    return property(objectID, address, nullptr, nullptr, &size) == kAudioHardwareNoError;
}

// The qualifier is ignored, and *outDataSize is written only on success.
OSStatus AudioObjectGetPropertyDataSize(AudioObjectID objectID, const AudioObjectPropertyAddress* address,
    uint32_t qualifierDataSize, const void* qualifierData, uint32_t* outDataSize)
{
    uint32_t size = 0;
    OSStatus status = property(objectID, address, nullptr, nullptr, &size);
    if (status == kAudioHardwareNoError && outDataSize)
        *outDataSize = size;
    return status;
}

OSStatus AudioObjectGetPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress* address,
    uint32_t qualifierDataSize, const void* qualifierData, uint32_t* ioDataSize, void* outData)
{
    // A null outData has to be stopped here: further down it would mean a size query and return
    // success with nothing written.
    if (!ioDataSize || !outData)
        return kAudioHardwareBadPropertySizeError;
    // Needed by property() but not used afterwards; the caller learns the length through
    // *ioDataSize.
    uint32_t size = 0;
    return property(objectID, address, ioDataSize, outData, &size);
}

AudioDeviceID HL40AudioDeviceForUID(CFStringRef uid)
{
    char text[1024] = {};
    // An identifier that doesn't fit in 1024 bytes of UTF-8, terminator included, fails to convert
    // and is reported as unknown.
    if (!uid || !CFStringGetCString(uid, text, sizeof text, kCFStringEncodingUTF8))
        return kAudioObjectUnknown;
    auto list = devices();
    // The first match wins, and its position becomes an ID by the same rule as in
    // systemProperty().
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].uid == text)
            return i == 0 ? kDefaultOutput : kFirstDevice + static_cast<AudioDeviceID>(i) - 1;
    return kAudioObjectUnknown;
}

}  // extern "C"
