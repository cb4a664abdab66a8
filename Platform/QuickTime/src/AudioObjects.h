// What the layer asks of the system's audio devices: fixed-size properties and a device's streams.
#pragma once

#include <CoreAudio/CoreAudio.h>

namespace QuickTimeLayer {

// False when the object has no such property or it is not of Value's size.
template <typename Value> bool objectProperty(AudioObjectID object, AudioObjectPropertySelector selector, Value& value)
{
    AudioObjectPropertyAddress address{selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
    uint32_t size = sizeof value;
    return AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, &value) == kAudioHardwareNoError &&
           size == sizeof value;
}

// A stream's kAudioStreamPropertyDirection.
constexpr uint32_t kOutputStream = 0;
constexpr uint32_t kInputStream = 1;

// The device's first stream of that direction, or 0.
inline AudioStreamID firstStream(AudioDeviceID device, uint32_t direction)
{
    AudioStreamID streams[16];
    AudioObjectPropertyAddress address{
        kAudioDevicePropertyStreams, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
    uint32_t size = sizeof streams;
    if (AudioObjectGetPropertyData(device, &address, 0, nullptr, &size, streams) != kAudioHardwareNoError)
        return 0;
    for (uint32_t i = 0; i < size / sizeof(AudioStreamID); ++i) {
        uint32_t streamDirection = 0;
        if (objectProperty(streams[i], kAudioStreamPropertyDirection, streamDirection) &&
            streamDirection == direction)
            return streams[i];
    }
    return 0;
}

}  // namespace QuickTimeLayer
