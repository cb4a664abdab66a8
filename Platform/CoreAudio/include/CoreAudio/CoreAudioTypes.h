// Records of CoreAudio that describe streams, buffers and channel layouts.
#pragma once

#include <stdint.h>

// Plain C records and constants that describe PCM streams, sample buffers, timestamps and channel
// layouts. Flags in a stream description say how its samples are stored, and a layout's tag says
// whether its bitmap, its descriptions or the tag alone gives the channels. Two records end in a
// one-element array that callers extend by allocating more memory.
typedef uint32_t OSType;
typedef int32_t OSStatus;
typedef uint32_t AudioFormatID;
typedef uint32_t AudioFormatFlags;
typedef uint32_t AudioChannelLabel;
typedef uint32_t AudioChannelLayoutTag;
typedef uint32_t AudioChannelFlags;
typedef uint32_t AudioChannelBitmap;

// For interleaved PCM a packet is one frame, so both byte counts agree: stereo 32-bit float has 2
// * 4 = 8 bytes per frame and per packet.
typedef struct AudioStreamBasicDescription {
    double mSampleRate;
    AudioFormatID mFormatID;
    AudioFormatFlags mFormatFlags;
    uint32_t mBytesPerPacket;
    uint32_t mFramesPerPacket;
    uint32_t mBytesPerFrame;
    uint32_t mChannelsPerFrame;
    uint32_t mBitsPerChannel;
    uint32_t mReserved;
} AudioStreamBasicDescription;

enum { kAudioFormatLinearPCM = 0x6C70636D /* 'lpcm' */ };
enum {
    kAudioFormatFlagIsFloat = 1 << 0,
    kAudioFormatFlagIsBigEndian = 1 << 1,
    kAudioFormatFlagIsSignedInteger = 1 << 2,
    kAudioFormatFlagIsPacked = 1 << 3,
    kAudioFormatFlagIsAlignedHigh = 1 << 4,
    kAudioFormatFlagIsNonInterleaved = 1 << 5,
    kAudioFormatFlagsNativeFloatPacked = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked,
};

typedef struct AudioBuffer {
    uint32_t mNumberChannels;
    uint32_t mDataByteSize;
    void* mData;
} AudioBuffer;

// Allocate for the real count: the array is declared with one element, but mNumberBuffers says how
// many follow.
typedef struct AudioBufferList {
    uint32_t mNumberBuffers;
    AudioBuffer mBuffers[1];
} AudioBufferList;

// When a buffer's first frame was heard: its sample time and host time, each valid when its flag is set.
typedef struct AudioTimeStamp {
    double mSampleTime;
    uint64_t mHostTime;
    uint32_t mFlags;
} AudioTimeStamp;

enum { kAudioTimeStampSampleTimeValid = 1 << 0, kAudioTimeStampHostTimeValid = 1 << 1 };

typedef struct AudioChannelDescription {
    AudioChannelLabel mChannelLabel;
    AudioChannelFlags mChannelFlags;
    float mCoordinates[3];
} AudioChannelDescription;

typedef struct AudioChannelLayout {
    AudioChannelLayoutTag mChannelLayoutTag;
    AudioChannelBitmap mChannelBitmap;
    uint32_t mNumberChannelDescriptions;
    AudioChannelDescription mChannelDescriptions[1];
} AudioChannelLayout;

enum {
    kAudioChannelLayoutTag_UseChannelDescriptions = 0,
    kAudioChannelLayoutTag_UseChannelBitmap = 1 << 16,
    kAudioChannelLayoutTag_DiscreteInOrder = 147 << 16,
};
enum {
    kAudioChannelLabel_Unknown = 0xFFFFFFFF,
    kAudioChannelLabel_Unused = 0,
    kAudioChannelLabel_Discrete = 1 << 16,  // | n: discrete channel n, counted from 0
};
// The low 16 bits of a tag hold the channel count: (147 << 16) | 6 gives 6.
#define AudioChannelLayoutTag_GetNumberOfChannels(tag) ((uint32_t)(tag) & 0xFFFF)

#ifdef __cplusplus
static_assert(sizeof(AudioStreamBasicDescription) == 40, "an 'asbd' property is 40 bytes");
static_assert(sizeof(AudioChannelDescription) == 20, "a channel description is 20 bytes");
// 12 header bytes plus the one declared description of 20 make 32; n descriptions need 12 + 20 *
// n.
static_assert(sizeof(AudioChannelLayout) == 32, "a layout's header is 12 bytes");
#endif
