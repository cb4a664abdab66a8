// The sequence grabber ('barg'): video channels over video digitizers ('vdig') and sound channels over the audio
// devices, recorded to the program's data procedure (no movie), idled by the program; the video digitizer calls
// the grabber makes; component properties of the sound channel.
#pragma once

#include <QuickTime/Movies.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef UInt8 Byte;
typedef ComponentInstance SeqGrabComponent;
typedef ComponentInstance SGChannel;
typedef ComponentInstance VideoDigitizerComponent;
enum {
    SeqGrabComponentType = 0x62617267,  // 'barg'
    SeqGrabChannelType = 0x73676368,  // 'sgch'
    videoDigitizerComponentType = 0x76646967,  // 'vdig'
    SGAudioMediaType = 0x61756469,  // 'audi'
};
enum { seqGrabRecord = 1, seqGrabPreview = 2, seqGrabPlayDuringRecord = 4 };
enum { seqGrabToDisk = 1, seqGrabToMemory = 2, seqGrabDontMakeMovie = 32 };
enum { seqGrabWriteAppend = 0, seqGrabWriteReserve = 1, seqGrabWriteFill = 2 };
enum { sgDeviceListWithIcons = 1, sgDeviceListDontCheckAvailability = 2, sgDeviceListIncludeInputs = 4 };
enum { sgDeviceNameFlagDeviceUnavailable = 1 };
enum { noDeviceForChannel = -9400, cantDoThatInCurrentMode = -9402, couldntGetRequiredComponent = -9405 };

// Called inside SGIdle for every frame and sound block; a non-zero result is what SGIdle returns.
typedef OSErr (*SGDataProcPtr)(
    SGChannel c, Ptr p, long len, long* offset, long chRefCon, TimeValue time, short writeType, long refCon);
typedef SGDataProcPtr SGDataUPP;
#define NewSGDataUPP(proc) ((SGDataUPP)(proc))

// A sound channel's pre-mix callback (property '_mxc'), called inside SGIdle with each chunk of the record
// device's frames (interleaved floats of all its channels) before the channel's map and gains, and when the
// device heard the chunk's first frame.
typedef OSStatus (*SGAudioCallback)(SGChannel c, void* inRefCon, const AudioTimeStamp* inTimeStamp,
    UInt32 inNumberFrames, const AudioBufferList* ioData);
typedef struct SGAudioCallbackStruct {
    SGAudioCallback inputProc;
    void* inputProcRefCon;
} SGAudioCallbackStruct;

#pragma pack(push, 2)
typedef struct SGDeviceInputName {
    Str63 name;
    Handle icon;
    long flags;
    long reserved;
} SGDeviceInputName;
typedef struct SGDeviceInputListRecord {
    short count;
    short selectedIndex;
    long reserved;
    SGDeviceInputName entry[1];
} SGDeviceInputListRecord;
typedef SGDeviceInputListRecord* SGDeviceInputListPtr;
typedef SGDeviceInputListPtr* SGDeviceInputList;
typedef struct SGDeviceName {
    Str63 name;
    Handle icon;
    long flags;
    long refCon;
    SGDeviceInputList inputs;  // with sgDeviceListIncludeInputs
} SGDeviceName;
typedef struct SGDeviceListRecord {
    short count;
    short selectedIndex;
    long reserved;
    SGDeviceName entry[1];
} SGDeviceListRecord;
#pragma pack(pop)
typedef SGDeviceListRecord* SGDeviceListPtr;
typedef SGDeviceListPtr* SGDeviceList;

ComponentResult SGInitialize(SeqGrabComponent s);
// Channels of media type 'vide' and 'audi' (also 'soun'); closing the grabber disposes of its channels.
ComponentResult SGNewChannel(SeqGrabComponent s, OSType channelType, SGChannel* ref);
ComponentResult SGDisposeChannel(SeqGrabComponent s, SGChannel c);
ComponentResult SGSetChannelUsage(SGChannel c, long usage);
ComponentResult SGGetChannelUsage(SGChannel c, long* usage);
ComponentResult SGSetChannelRefCon(SGChannel c, long refCon);
ComponentResult SGSetChannelBounds(SGChannel c, const Rect* bounds);
ComponentResult SGGetChannelBounds(SGChannel c, Rect* bounds);
// The grabber's graphics world (a channel instance is taken for its grabber's).
ComponentResult SGSetGWorld(SeqGrabComponent s, CGrafPtr gp, GDHandle gd);

// Video channels: the digitizers of the system, each with its inputs; one chosen by its listed or registration name.
ComponentResult SGGetChannelDeviceList(SGChannel c, long selectionFlags, SGDeviceList* list);
ComponentResult SGDisposeDeviceList(SeqGrabComponent s, SGDeviceList list);
ComponentResult SGSetChannelDevice(SGChannel c, ConstStr255Param name);
ComponentResult SGSetChannelDeviceInput(SGChannel c, short input);
ComponentResult SGChangedSource(SeqGrabComponent s, SGChannel c);
ComponentResult SGGetSrcVideoBounds(SGChannel c, Rect* r);
ComponentResult SGSetVideoCompressorType(SGChannel c, OSType compressorType);
ComponentResult SGGetVideoCompressorType(SGChannel c, OSType* compressorType);
VideoDigitizerComponent SGGetVideoDigitizerComponent(SGChannel c);
ComponentResult SGGetChannelSampleDescription(SGChannel c, Handle sampleDesc);
ComponentResult SGGetChannelTimeScale(SGChannel c, TimeScale* scale);
// Frames that never arrived, counted while running: for video, gaps between consecutive frame times beyond one
// frame; for sound, sample frames the device lost before this program read them (handed out as silence).
ComponentResult HL40SGGetDroppedFrameCount(SGChannel c, long* dropped);
// Test seam: the next SGIdle, once it has handed out what was waiting, holds its caller this much machine time, as
// a busy computer keeps a program's main thread from running.
void HL40SGHoldNextIdleForTesting(uint64_t nanoseconds);

// Recording: only to the data procedure (seqGrabDontMakeMovie); anything else is cantDoThatInCurrentMode.
ComponentResult SGSetDataRef(SeqGrabComponent s, Handle dataRef, OSType dataRefType, long whereFlags);
ComponentResult SGSetDataProc(SeqGrabComponent s, SGDataUPP proc, long refCon);
ComponentResult SGGetTimeBase(SeqGrabComponent s, TimeBase* tb);
// These take the grabber, or one channel of it (a channel previewed or stopped on its own).
ComponentResult SGPrepare(SeqGrabComponent s, Boolean prepareForPreview, Boolean prepareForRecord);
ComponentResult SGRelease(SeqGrabComponent s);
ComponentResult SGStartPreview(SeqGrabComponent s);
ComponentResult SGStartRecord(SeqGrabComponent s);
ComponentResult SGIdle(SeqGrabComponent s);
ComponentResult SGStop(SeqGrabComponent s);
ComponentResult SGPause(SeqGrabComponent s, Byte pause);
ComponentResult SGGetPause(SeqGrabComponent s, Byte* paused);

// Component properties; the sound channel's of classes 'audo' (the channel) and 'audr' (its record device).
enum {
    kQTPropertyClass_SGAudio = 0x6175646F,  // 'audo'
    kQTPropertyClass_SGAudioRecordDevice = 0x61756472,  // 'audr'
    kQTSGAudioPropertyID_DeviceListWithAttributes = 0x61766423,  // 'avd#': CFArray of CFDictionary
    kQTSGAudioPropertyID_DeviceUID = 0x75696420,  // 'uid ': CFString
    kQTSGAudioPropertyID_StreamFormat = 0x66726D74,  // 'frmt': AudioStreamBasicDescription
    kQTSGAudioPropertyID_ChannelMap = 0x636D6170,  // 'cmap': SInt32 each output channel
    kQTSGAudioPropertyID_ChannelLayout = 0x636C6179,  // 'clay'
    kQTSGAudioPropertyID_MagicCookie = 0x6B756B69,  // 'kuki'
    kQTSGAudioPropertyID_LevelMetersEnabled = 0x6C6D6574,  // 'lmet': Boolean
    kQTSGAudioPropertyID_ChunkSize = 0x63686E6B,  // 'chnk': Float32 seconds
    kQTSGAudioPropertyID_PerChannelGain = 0x6367616E,  // 'cgan': Float32 each channel
    kQTSGAudioPropertyID_MasterGain = 0x6D67616E,  // 'mgan': Float32
    kQTSGAudioPropertyID_PreMixCallback = 0x5F6D7863,  // '_mxc'
    kQTSGAudioPropertyID_SoundDescription = 0x736E6473,  // 'snds': SoundDescriptionHandle
    kQTSGAudioDeviceAttribute_DeviceUIDKey = 0x75696420,  // 'uid ' in a device's dictionary
    kQTSGAudioDeviceAttribute_DeviceNameKey = 0x6E616D65,  // 'name'
};
enum {
    kComponentPropertyFlagCanSetLater = 1,
    kComponentPropertyFlagCanSetNow = 2,
    kComponentPropertyFlagCanGetLater = 4,
    kComponentPropertyFlagCanGetNow = 8
};
// A property that cannot change while the channel runs answers kQTPropertyAskLaterErr (-2200) then.
ComponentResult QTGetComponentPropertyInfo(ComponentInstance inComponent, QTPropertyClass inPropClass,
    QTPropertyID inPropID, QTPropertyValueType* outPropType, ByteCount* outPropValueSize, UInt32* outPropertyFlags);
ComponentResult QTGetComponentProperty(ComponentInstance inComponent, QTPropertyClass inPropClass,
    QTPropertyID inPropID, ByteCount inPropValueSize, QTPropertyValuePtr outPropValueAddress,
    ByteCount* outPropValueSizeUsed);
ComponentResult QTSetComponentProperty(ComponentInstance inComponent, QTPropertyClass inPropClass,
    QTPropertyID inPropID, ByteCount inPropValueSize, ConstQTPropertyValuePtr inPropValueAddress);

// Video digitizer calls (selectors as digitizers dispatch them).
enum {
    kVDGetMaxSrcRectSelect = 0x01,
    kVDGetActiveSrcRectSelect = 0x02,
    kVDSetDigitizerRectSelect = 0x03,
    kVDGetDigitizerRectSelect = 0x04,
    kVDGetVBlankRectSelect = 0x05,
    kVDGetPlayThruDestinationSelect = 0x08,
    kVDSetBrightnessSelect = 0x0C,
    kVDGetBrightnessSelect = 0x0D,
    kVDSetContrastSelect = 0x0E,
    kVDSetHueSelect = 0x0F,
    kVDSetSharpnessSelect = 0x10,
    kVDSetSaturationSelect = 0x11,
    kVDGetContrastSelect = 0x12,
    kVDGetHueSelect = 0x13,
    kVDGetSharpnessSelect = 0x14,
    kVDGetSaturationSelect = 0x15,
    kVDGetDigitizerInfoSelect = 0x19,
    kVDGetCurrentFlagsSelect = 0x1A,
    kVDSetPLLFilterTypeSelect = 0x29,
    kVDGetPLLFilterTypeSelect = 0x2A,
    kVDSetPlayThruDestinationSelect = 0x2D,
    kVDSetPlayThruOnOffSelect = 0x2E,
    kVDPreflightDestinationSelect = 0x32,
    kVDPreflightGlobalRectSelect = 0x33,
    kVDSetPlayThruGlobalRectSelect = 0x34,
    kVDSetBlackLevelValueSelect = 0x37,
    kVDGetBlackLevelValueSelect = 0x38,
    kVDSetWhiteLevelValueSelect = 0x39,
    kVDGetWhiteLevelValueSelect = 0x3A,
    kVDGetVideoDefaultsSelect = 0x3B,
    kVDGetNumberOfInputsSelect = 0x3C,
    kVDGetInputFormatSelect = 0x3D,
    kVDSetInputSelect = 0x3E,
    kVDGetInputSelect = 0x3F,
    kVDSetInputStandardSelect = 0x40,
    kVDSetCompressionSelect = 0x44,
    kVDCompressOneFrameAsyncSelect = 0x45,
    kVDCompressDoneSelect = 0x46,
    kVDReleaseCompressBufferSelect = 0x47,
    kVDGetImageDescriptionSelect = 0x48,
    kVDResetCompressSequenceSelect = 0x49,
    kVDSetCompressionOnOffSelect = 0x4A,
    kVDGetCompressionTypesSelect = 0x4B,
    kVDSetTimeBaseSelect = 0x4C,
    kVDSetFrameRateSelect = 0x4D,
    kVDGetDataRateSelect = 0x4E,
    kVDGetPreferredTimeScaleSelect = 0x51,
    kVDSetDataRateSelect = 0x54,
    kVDGetTimeCodeSelect = 0x55,
    kVDGetCompressionTimeSelect = 0x58,
    kVDGetPreferredImageDimensionsSelect = 0x5B,
    kVDGetInputNameSelect = 0x5C,
    kVDSetDestinationPortSelect = 0x5D,
    kVDGetDeviceNameAndFlagsSelect = 0x5E,
    kVDCaptureStateChangingSelect = 0x5F,
    kVDGetUniqueIDsSelect = 0x60,
    kVDSelectUniqueIDsSelect = 0x61,
};
enum {
    digiUnimpErr = -2201,
    qtParamErr = -2202,
    matrixErr = -2203,
    badCallOrderErr = -2209,
    internalComponentErr = -2070
};
enum { vdDeviceFlagShowInputsAsDevices = 1 };
// The input flag a digitizer clears while its input has no signal.
constexpr long digiInSignalLock = 1L << 31;
enum { yuvComponentIn = 4 };

// What a digitizer tells of itself (VDGetDigitizerInfo).
typedef struct DigitizerInfo {
    short vdigType;
    long inputCapabilityFlags;
    long outputCapabilityFlags;
    long inputCurrentFlags;
    long outputCurrentFlags;
    short slot;
    GDHandle gdh;
    GDHandle maskgdh;
    short minDestHeight;
    short minDestWidth;
    short maxDestHeight;
    short maxDestWidth;
    short blendLevels;
    long reserved;
} DigitizerInfo;

// One compression type a digitizer delivers (VDGetCompressionTypes fills a handle of them).
typedef struct VDCompressionList {
    Component codec;
    CodecType cType;
    Str63 typeName;
    Str63 name;
    long formatFlags;
    long compressFlags;
    long reserved;
} VDCompressionList;
typedef VDCompressionList* VDCompressionListPtr;
typedef VDCompressionListPtr* VDCompressionListHandle;
enum { codecInfoDepth24 = 1 << 6, codecInfoDoes32 = 1 << 5 };

enum {
    vdFlagCaptureStarting = 1,
    vdFlagCaptureStopping = 2,
    vdFlagCaptureIsForPreview = 4,
    vdFlagCaptureIsForRecord = 8
};
ComponentResult VDGetMaxSrcRect(VideoDigitizerComponent ci, short inputStd, Rect* maxSrcRect);
ComponentResult VDGetDigitizerInfo(VideoDigitizerComponent ci, DigitizerInfo* info);
ComponentResult VDGetCurrentFlags(VideoDigitizerComponent ci, long* inputCurrentFlag, long* outputCurrentFlag);
ComponentResult VDGetActiveSrcRect(VideoDigitizerComponent ci, short inputStd, Rect* activeSrcRect);
ComponentResult VDGetDigitizerRect(VideoDigitizerComponent ci, Rect* digitizerRect);
// The highest input index (the count minus one).
ComponentResult VDGetNumberOfInputs(VideoDigitizerComponent ci, short* inputs);
ComponentResult VDSetInput(VideoDigitizerComponent ci, short input);
ComponentResult VDGetInput(VideoDigitizerComponent ci, short* input);
ComponentResult VDGetInputName(VideoDigitizerComponent ci, long videoInput, Str255 name);
ComponentResult VDGetDeviceNameAndFlags(VideoDigitizerComponent ci, Str255 outName, UInt32* outNameFlags);
ComponentResult VDSetCompression(VideoDigitizerComponent ci, OSType compressType, short depth, Rect* bounds,
    CodecQ spatialQuality, CodecQ temporalQuality, long keyFrameRate);
ComponentResult VDSetCompressionOnOff(VideoDigitizerComponent ci, Boolean state);
ComponentResult VDCompressOneFrameAsync(VideoDigitizerComponent ci);
ComponentResult VDCompressDone(VideoDigitizerComponent ci, UInt8* queuedFrameCount, Ptr* theData, long* dataSize,
    UInt8* similarity, TimeRecord* t);
ComponentResult VDReleaseCompressBuffer(VideoDigitizerComponent ci, Ptr bufferAddr);
ComponentResult VDGetImageDescription(VideoDigitizerComponent ci, ImageDescriptionHandle desc);
ComponentResult VDSetTimeBase(VideoDigitizerComponent ci, TimeBase t);
ComponentResult VDGetPreferredTimeScale(VideoDigitizerComponent ci, TimeScale* preferred);
ComponentResult VDGetTimeCode(VideoDigitizerComponent ci, TimeRecord* atTime, void* timeCodeFormat, void* timeCodeTime);
ComponentResult VDCaptureStateChanging(VideoDigitizerComponent ci, UInt32 inStateFlags);

#ifdef __cplusplus
}
#endif
