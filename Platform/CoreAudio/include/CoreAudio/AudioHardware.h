// The system's audio devices as objects with properties: the box's devices and a default output that plays nowhere.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>
#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t AudioObjectID;
typedef AudioObjectID AudioDeviceID;
typedef AudioObjectID AudioStreamID;
typedef uint32_t AudioObjectPropertySelector;
typedef uint32_t AudioObjectPropertyScope;
typedef uint32_t AudioObjectPropertyElement;

typedef struct AudioObjectPropertyAddress {
    AudioObjectPropertySelector mSelector;
    AudioObjectPropertyScope mScope;
    AudioObjectPropertyElement mElement;
} AudioObjectPropertyAddress;

enum { kAudioObjectSystemObject = 1, kAudioObjectUnknown = 0 };
enum {
    kAudioObjectPropertyScopeGlobal = 0x676C6F62,  // 'glob'
    kAudioObjectPropertyScopeInput = 0x696E7074,   // 'inpt'
    kAudioObjectPropertyScopeOutput = 0x6F757470,  // 'outp'
    kAudioObjectPropertyElementMaster = 0,
    kAudioObjectPropertyElementMain = 0,
};
enum {
    kAudioHardwarePropertyDevices = 0x64657623,               // 'dev#'
    kAudioHardwarePropertyDefaultOutputDevice = 0x644F7574,   // 'dOut'
    kAudioHardwarePropertyDefaultInputDevice = 0x64496E20,    // 'dIn '
    kAudioObjectPropertyName = 0x6C6E616D,                    // 'lnam'
    kAudioDevicePropertyDeviceUID = 0x75696420,               // 'uid '
    kAudioDevicePropertyDeviceNameCFString = 0x6C6E616D,
    kAudioDevicePropertyStreams = 0x73746D23,                 // 'stm#'
    kAudioDevicePropertyNominalSampleRate = 0x6E737274,       // 'nsrt'
    kAudioStreamPropertyPhysicalFormat = 0x70667420,          // 'pft '
    kAudioStreamPropertyVirtualFormat = 0x73666D74,           // 'sfmt'
    kAudioStreamPropertyDirection = 0x73646972,               // 'sdir': 0 output, 1 input
};
enum {
    kAudioHardwareNoError = 0,
    kAudioHardwareUnspecifiedError = 0x77686174,      // 'what'
    kAudioHardwareUnknownPropertyError = 0x77686F3F,  // 'who?'
    kAudioHardwareBadPropertySizeError = 0x2173697A,  // '!siz'
    kAudioHardwareBadObjectError = 0x216F626A,        // '!obj'
};

Boolean AudioObjectHasProperty(AudioObjectID objectID, const AudioObjectPropertyAddress* address);
OSStatus AudioObjectGetPropertyDataSize(AudioObjectID objectID, const AudioObjectPropertyAddress* address,
    uint32_t qualifierDataSize, const void* qualifierData, uint32_t* outDataSize);
// Strings ('lnam', 'uid ') are CFStringRefs that the caller releases. A buffer too small for the value gets
// kAudioHardwareBadPropertySizeError, except for the device and stream lists, which give as many as fit.
OSStatus AudioObjectGetPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress* address,
    uint32_t qualifierDataSize, const void* qualifierData, uint32_t* ioDataSize, void* outData);

// The device whose unique identifier this is, or kAudioObjectUnknown.
AudioDeviceID HL40AudioDeviceForUID(CFStringRef uid);

#ifdef __cplusplus
}
#endif
