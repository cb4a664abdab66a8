// ICM compression sessions: a program's pixel buffers encoded by an 'imco' component, the encoded frames handed
// to the program's output callback; and the compressor's side of the session (source frames, encoded frames made
// and emitted), with the image codec selectors the ICM calls.
#pragma once

#include <QuickTime/Dialogs.h>
#include <QuickTime/Movies.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ICMCompressionSessionRecord* ICMCompressionSessionRef;
typedef ICMCompressionSessionRef ICMCompressorSessionRef;  // the same session, as its compressor sees it
typedef struct ICMCompressionSessionOptionsRecord* ICMCompressionSessionOptionsRef;
typedef struct ICMEncodedFrameRecord* ICMEncodedFrameRef;
typedef ICMEncodedFrameRef ICMMutableEncodedFrameRef;
typedef struct ICMCompressorSourceFrameRecord* ICMCompressorSourceFrameRef;
typedef struct ICMCompressionFrameOptionsRecord* ICMCompressionFrameOptionsRef;
typedef uint32_t ICMValidTimeFlags;
typedef uint32_t ICMFrameType;
enum {
    kICMValidTime_DisplayTimeStampIsValid = 1 << 0,
    kICMValidTime_DisplayDurationIsValid = 1 << 1,
    kICMValidTime_DecodeTimeStampIsValid = 1 << 2,
    kICMValidTime_DecodeDurationIsValid = 1 << 3,
    kICMValidTime_DisplayOffsetIsValid = 1 << 4,
};
enum { kICMFrameType_I = 'I', kICMFrameType_P = 'P', kICMFrameType_B = 'B', kICMFrameType_Unknown = 0 };
enum { mediaSampleDoesNotDependOnOthers = 1 << 29 };

typedef OSStatus (*ICMEncodedFrameOutputCallback)(void* encodedFrameOutputRefCon, ICMCompressionSessionRef session,
    OSStatus error, ICMEncodedFrameRef frame, void* reserved);
typedef struct ICMEncodedFrameOutputRecord {
    ICMEncodedFrameOutputCallback encodedFrameOutputCallback;
    void* encodedFrameOutputRefCon;
    CFAllocatorRef frameDataAllocator;
} ICMEncodedFrameOutputRecord;
typedef void (*ICMSourceTrackingCallback)(
    void* sourceTrackingRefCon, uint32_t sourceTrackingFlags, void* sourceFrameRefCon, void* reserved);
typedef struct ICMSourceTrackingCallbackRecord {
    ICMSourceTrackingCallback sourceTrackingCallback;
    void* sourceTrackingRefCon;
} ICMSourceTrackingCallbackRecord;

// Session options (class 'icso'): the expected frame rate ('fran', Fixed) and the average data rate ('aver',
// SInt32 bytes a second).
enum {
    kQTPropertyClass_ICMCompressionSessionOptions = 0x6963736F,  // 'icso'
    kICMCompressionSessionOptionsPropertyID_ExpectedFrameRate = 0x6672616E,  // 'fran'
    kICMCompressionSessionOptionsPropertyID_AverageDataRate = 0x61766572,  // 'aver'
    kICMCompressionSessionOptionsPropertyID_CompressorSettings = 0x73657474,  // 'sett': a Handle, copied
};
OSStatus ICMCompressionSessionOptionsCreate(CFAllocatorRef allocator, ICMCompressionSessionOptionsRef* options);
OSStatus ICMCompressionSessionOptionsCreateCopy(
    CFAllocatorRef allocator, ICMCompressionSessionOptionsRef original, ICMCompressionSessionOptionsRef* copy);
ICMCompressionSessionOptionsRef ICMCompressionSessionOptionsRetain(ICMCompressionSessionOptionsRef options);
void ICMCompressionSessionOptionsRelease(ICMCompressionSessionOptionsRef options);
OSStatus ICMCompressionSessionOptionsSetProperty(ICMCompressionSessionOptionsRef options, QTPropertyClass inPropClass,
    QTPropertyID inPropID, ByteCount inPropValueSize, ConstQTPropertyValuePtr inPropValueAddress);
OSStatus ICMCompressionSessionOptionsGetProperty(ICMCompressionSessionOptionsRef options, QTPropertyClass inPropClass,
    QTPropertyID inPropID, ByteCount inPropValueSize, QTPropertyValuePtr outPropValueAddress,
    ByteCount* outPropValueSizeUsed);

// Opens the compressor of the codec type (noCodecErr when none is installed), gives it the options' compressor
// settings when they have some, and prepares it.
OSStatus ICMCompressionSessionCreate(CFAllocatorRef allocator, int width, int height, CodecType cType,
    TimeScale timescale, ICMCompressionSessionOptionsRef compressionOptions,
    CFDictionaryRef sourcePixelBufferAttributes, ICMEncodedFrameOutputRecord* encodedFrameOutputRecord,
    ICMCompressionSessionRef* compressionSessionOut);
ICMCompressionSessionRef ICMCompressionSessionRetain(ICMCompressionSessionRef session);
void ICMCompressionSessionRelease(ICMCompressionSessionRef session);
// Hands the frame to the compressor, as a buffer of the format its attributes ask for: a copy when the caller's
// buffer differs in row alignment, converted between '2vuy' and 'v210'; any other difference is paramErr. Encoded
// frames reach the output callback inside this call or CompleteFrames.
OSStatus ICMCompressionSessionEncodeFrame(ICMCompressionSessionRef session, CVPixelBufferRef pixelBuffer,
    TimeValue64 displayTimeStamp, TimeValue64 displayDuration, ICMValidTimeFlags validTimeFlags,
    ICMCompressionFrameOptionsRef frameOptions, ICMSourceTrackingCallbackRecord* sourceTrackingCallbackRecord,
    void* sourceFrameRefCon);
OSStatus ICMCompressionSessionCompleteFrames(ICMCompressionSessionRef session, Boolean completeAllFrames,
    TimeValue64 completeUntilDisplayTimeStamp, TimeValue64 nextDisplayTimeStamp);
// The description the compressor made for the session; the caller disposes of the copy.
OSStatus ICMCompressionSessionGetImageDescription(
    ICMCompressionSessionRef session, ImageDescriptionHandle* imageDescOut);
TimeScale ICMCompressionSessionGetTimeScale(ICMCompressionSessionRef session);

// Source frames as the compressor sees them.
ICMCompressorSourceFrameRef ICMCompressorSourceFrameRetain(ICMCompressorSourceFrameRef sourceFrame);
void ICMCompressorSourceFrameRelease(ICMCompressorSourceFrameRef sourceFrame);
CVPixelBufferRef ICMCompressorSourceFrameGetPixelBuffer(ICMCompressorSourceFrameRef sourceFrame);
long ICMCompressorSourceFrameGetDisplayNumber(ICMCompressorSourceFrameRef sourceFrame);
OSStatus ICMCompressorSourceFrameGetDisplayTimeStampAndDuration(ICMCompressorSourceFrameRef sourceFrame,
    TimeValue64* displayTimeStampOut, TimeValue64* displayDurationOut, TimeScale* timeScaleOut,
    ICMValidTimeFlags* validTimeFlagsOut);

// Encoded frames: made by the compressor for a source frame, emitted, then delivered to the program.
OSStatus ICMEncodedFrameCreateMutable(ICMCompressorSessionRef session, ICMCompressorSourceFrameRef sourceFrame,
    ByteCount bufferSize, ICMMutableEncodedFrameRef* frameOut);
OSStatus ICMCompressorSessionEmitEncodedFrame(ICMCompressorSessionRef session, ICMMutableEncodedFrameRef frame,
    long numberOfSourceFrames, ICMCompressorSourceFrameRef sourceFrames[]);
ICMEncodedFrameRef ICMEncodedFrameRetain(ICMEncodedFrameRef frame);
void ICMEncodedFrameRelease(ICMEncodedFrameRef frame);
UInt8* ICMEncodedFrameGetDataPtr(ICMEncodedFrameRef frame);
ByteCount ICMEncodedFrameGetBufferSize(ICMEncodedFrameRef frame);
ByteCount ICMEncodedFrameGetDataSize(ICMEncodedFrameRef frame);
OSStatus ICMEncodedFrameSetDataSize(ICMMutableEncodedFrameRef frame, ByteCount dataSize);
TimeValue64 ICMEncodedFrameGetDecodeTimeStamp(ICMEncodedFrameRef frame);
TimeValue64 ICMEncodedFrameGetDecodeDuration(ICMEncodedFrameRef frame);
TimeValue64 ICMEncodedFrameGetDisplayTimeStamp(ICMEncodedFrameRef frame);
TimeValue64 ICMEncodedFrameGetDisplayDuration(ICMEncodedFrameRef frame);
TimeValue64 ICMEncodedFrameGetDisplayOffset(ICMEncodedFrameRef frame);
ICMValidTimeFlags ICMEncodedFrameGetValidTimeFlags(ICMEncodedFrameRef frame);
TimeScale ICMEncodedFrameGetTimeScale(ICMEncodedFrameRef frame);
MediaSampleFlags ICMEncodedFrameGetMediaSampleFlags(ICMEncodedFrameRef frame);
OSStatus ICMEncodedFrameSetMediaSampleFlags(ICMMutableEncodedFrameRef frame, MediaSampleFlags mediaSampleFlags);
ICMFrameType ICMEncodedFrameGetFrameType(ICMEncodedFrameRef frame);
OSStatus ICMEncodedFrameSetFrameType(ICMMutableEncodedFrameRef frame, ICMFrameType frameType);
// The session's description, not a copy: valid while the frame is.
OSStatus ICMEncodedFrameGetImageDescription(ICMEncodedFrameRef frame, ImageDescriptionHandle* imageDescOut);
ICMCompressionSessionRef ICMEncodedFrameGetCompressionSession(ICMEncodedFrameRef frame);

// The compressor's selectors for its settings and for compression sessions.
enum {
    kImageCodecRequestSettingsSelect = 0x0B,
    kImageCodecGetSettingsSelect = 0x0C,
    kImageCodecSetSettingsSelect = 0x0D,
    kImageCodecPrepareToCompressFramesSelect = 0x37,
    kImageCodecEncodeFrameSelect = 0x38,
    kImageCodecCompleteFrameSelect = 0x39,
};
enum { kImageCompressorType = 0x696D636F /* 'imco' */ };
// The compressor fills the description (its cType is set) and answers the pixel-buffer attributes it wants
// (the ICM releases them).
ComponentResult ImageCodecPrepareToCompressFrames(ComponentInstance ci, ICMCompressorSessionRef session,
    ICMCompressionSessionOptionsRef compressionSessionOptions, ImageDescriptionHandle imageDescription, void* reserved,
    CFDictionaryRef* compressorPixelBufferAttributesOut);
// The compressor's own settings: shown in its dialog, read into a handle, or set from one.
ComponentResult ImageCodecRequestSettings(ComponentInstance ci, Handle settings, Rect* rp, ModalFilterUPP filterProc);
ComponentResult ImageCodecGetSettings(ComponentInstance ci, Handle settings);
ComponentResult ImageCodecSetSettings(ComponentInstance ci, Handle settings);
ComponentResult ImageCodecEncodeFrame(ComponentInstance ci, ICMCompressorSourceFrameRef sourceFrame, UInt32 flags);
ComponentResult ImageCodecCompleteFrame(ComponentInstance ci, ICMCompressorSourceFrameRef sourceFrame, UInt32 flags);

#ifdef __cplusplus
}
#endif
