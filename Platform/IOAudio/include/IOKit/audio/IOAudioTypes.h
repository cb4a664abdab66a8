// Records and constants of the audio family: stream directions, formats, rates, control kinds.
#pragma once

#include <IOKit/IOTypes.h>
#include <libkern/OSTypes.h>

typedef SInt32 IOFixed;  // 16.16 fixed point

typedef UInt32 IOAudioStreamDirection;
enum {
    kIOAudioStreamDirectionOutput = 0,
    kIOAudioStreamDirectionInput = 1,
};

struct IOAudioSampleRate {
    UInt32 whole;
    UInt32 fraction;
};

struct IOAudioStreamFormat {
    UInt32 fNumChannels;
    UInt32 fSampleFormat;
    UInt32 fNumericRepresentation;
    UInt8 fBitDepth;
    UInt8 fBitWidth;
    UInt8 fAlignment;
    UInt8 fByteOrder;
    UInt8 fIsMixable;
    UInt32 fDriverTag;
};

// Four-character codes, spelled out so no multi-character literal is needed.
enum : UInt32 {
    kIOAudioStreamSampleFormatLinearPCM = 0x6C70636D,            // 'lpcm'
    kIOAudioStreamNumericRepresentationSignedInt = 0x73696E74,   // 'sint'
    kIOAudioStreamNumericRepresentationIEEE754Float = 0x666C6F74, // 'flot'
    kIOAudioDeviceTransportTypePCI = 0x70636920,                 // 'pci '
    kIOAudioControlUsageOutput = 0x6F757470,                     // 'outp'
    kIOAudioControlUsageInput = 0x696E7074,                      // 'inpt'
    kIOAudioControlTypeLevel = 0x6C65766C,                       // 'levl'
    kIOAudioControlTypeToggle = 0x746F676C,                      // 'togl'
    kIOAudioLevelControlSubTypeVolume = 0x766C6D65,              // 'vlme'
    kIOAudioToggleControlSubTypeMute = 0x6D757465,               // 'mute'
};

enum {
    kIOAudioStreamAlignmentLowByte = 0,
    kIOAudioStreamAlignmentHighByte = 1,
    kIOAudioStreamByteOrderBigEndian = 0,
    kIOAudioStreamByteOrderLittleEndian = 1,
    kIOAudioStreamMixable = 1,
};

enum {
    kIOAudioControlChannelIDAll = 0,
    kIOAudioControlChannelIDDefaultLeft = 1,
    kIOAudioControlChannelIDDefaultRight = 2,
};
#define kIOAudioControlChannelNameAll "All Channels"
#define kIOAudioControlChannelNameLeft "Left"
#define kIOAudioControlChannelNameRight "Right"

// Which default devices a device may be (setDeviceCanBeDefault).
enum {
    kIOAudioDeviceCanBeDefaultInput = 1,
    kIOAudioDeviceCanBeDefaultOutput = 2,
};

// Registry keys under which a device and its engines describe themselves to clients.
#define kIOAudioDeviceNameKey "IOAudioDeviceName"
#define kIOAudioDeviceShortNameKey "IOAudioDeviceShortName"
#define kIOAudioDeviceManufacturerNameKey "IOAudioDeviceManufacturerName"
#define kIOAudioDeviceTransportTypeKey "IOAudioDeviceTransportType"
#define kIOAudioDeviceCanBeDefaultKey "IOAudioDeviceCanBeDefault"
#define kIOAudioEngineDescriptionKey "IOAudioEngineDescription"
#define kIOAudioEngineSampleRateKey "IOAudioEngineSampleRate"
#define kIOAudioEngineNumSampleFramesPerBufferKey "IOAudioEngineNumSampleFramesPerBuffer"
