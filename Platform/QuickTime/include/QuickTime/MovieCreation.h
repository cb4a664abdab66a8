// Movie toolbox, write side: movies built in memory over media data a program writes itself, their tracks, media,
// sample references and edits, timecode media, sound descriptions created from a stream format, image description
// properties, and the movie atom ('moov') flattened into a handle.
#pragma once

#include <QuickTime/Files.h>
#include <QuickTime/Movies.h>

#ifdef __cplusplus
extern "C" {
#endif

// Data references: a handle naming a file (type 'alis'); media data is read from and appended to that file.
enum { AliasDataHandlerSubType = 0x616C6973 /* 'alis' */ };
typedef int32_t QTPathStyle;
enum { kQTNativeDefaultPathStyle = -1, kQTPOSIXPathStyle = 0 };
OSErr QTNewDataReferenceFromFSRef(const FSRef* fileRef, UInt32 flags, Handle* outDataRef, OSType* outDataRefType);
OSErr QTNewDataReferenceFromFullPathCFString(
    CFStringRef filePath, QTPathStyle pathStyle, UInt32 flags, Handle* outDataRef, OSType* outDataRefType);

// Sample descriptions: the header every kind shares (image, sound, timecode).
#pragma pack(push, 2)
typedef struct SampleDescription {
    int32_t descSize;
    OSType dataFormat;
    int32_t resvd1;
    int16_t resvd2;
    int16_t dataRefIndex;
} SampleDescription;
#pragma pack(pop)
typedef SampleDescription* SampleDescriptionPtr;
typedef SampleDescriptionPtr* SampleDescriptionHandle;

enum { newMovieActive = 1 << 0 };
enum { kFullVolume = 0x100, kNoVolume = 0 };
Movie NewMovie(long flags);
Track NewMovieTrack(Movie theMovie, Fixed width, Fixed height, short trackVolume);
// A new media of the track, its samples in the file the data reference names (none: samples need their data).
Media NewTrackMedia(Track theTrack, OSType mediaType, TimeScale timeScale, Handle dataRef, OSType dataRefType);
void SetTrackEnabled(Track theTrack, Boolean isEnabled);

typedef uint32_t MediaSampleFlags;
enum { mediaSampleNotSync = 1 << 0, mediaSampleShadowSync = 1 << 1, mediaSampleDroppable = 1 << 27 };
OSErr BeginMediaEdits(Media theMedia);
OSErr EndMediaEdits(Media theMedia);
// Appends the bytes to the media's data file and adds them as numberOfSamples samples of equal size.
OSErr AddMediaSample2(Media theMedia, const UInt8* dataIn, ByteCount size, TimeValue64 decodeDurationPerSample,
    TimeValue64 displayOffset, SampleDescriptionHandle sampleDescriptionH, ItemCount numberOfSamples,
    MediaSampleFlags sampleFlags, TimeValue64* sampleDecodeTimeOut);
// Adds samples whose bytes already lie in the media's data file at dataOffset.
OSErr AddMediaSampleReference(Media theMedia, long dataOffset, unsigned long size, TimeValue durationPerSample,
    SampleDescriptionHandle sampleDescriptionH, long numberOfSamples, short sampleFlags, TimeValue* sampleTime);
#pragma pack(push, 2)
typedef struct SampleReference64Record {
    wide dataOffset;
    uint32_t dataSize;
    TimeValue durationPerSample;
    int32_t numberOfSamples;
    int16_t sampleFlags;
} SampleReference64Record;
#pragma pack(pop)
typedef SampleReference64Record* SampleReference64Ptr;
#ifdef __cplusplus
static_assert(sizeof(SampleReference64Record) == 22, "a 64-bit sample reference is 22 bytes");
#endif
OSErr AddMediaSampleReferences64(Media theMedia, SampleDescriptionHandle sampleDescriptionH, long numberOfSamples,
    SampleReference64Ptr sampleRefs, TimeValue* sampleTime);

// Mutable sample tables: samples gathered apart from any media, then added to one.
OSStatus QTSampleTableCreateMutable(
    CFAllocatorRef allocator, TimeScale timescale, void* hints, QTMutableSampleTableRef* newSampleTable);
OSStatus QTSampleTableAddSampleDescription(QTMutableSampleTableRef sampleTable, SampleDescriptionHandle description,
    long mediaSampleDescriptionIndex, QTSampleDescriptionID* sampleDescriptionIDOut);
OSStatus QTSampleTableAddSampleReferences(QTMutableSampleTableRef sampleTable, SInt64 dataOffset, ByteCount dataSize,
    TimeValue64 decodeDurationPerSample, TimeValue64 displayOffset, SInt64 numberOfSamples,
    MediaSampleFlags sampleFlags, QTSampleDescriptionID sampleDescriptionID, SInt64* newSampleNumOut);
SInt64 QTSampleTableGetDataOffset(QTSampleTableRef sampleTable, SInt64 sampleNum);
OSErr AddSampleTableToMedia(Media theMedia, QTSampleTableRef sampleTable, SInt64 startSampleNum, SInt64 numberOfSamples,
    TimeValue64* sampleDecodeTimeOut);

TimeValue64 GetMediaDisplayDuration(Media theMedia);
// Lengthens the last sample so that decoding lasts until the last sample's display ends.
OSErr ExtendMediaDecodeDurationToDisplayEndTime(Media theMedia, Boolean* mediaChanged);
// Edits: the track plays media time [mediaTime, mediaTime + mediaDuration) from trackStart (movie time; -1: its end).
OSErr InsertMediaIntoTrack(
    Track theTrack, TimeValue trackStart, TimeValue mediaTime, TimeValue mediaDuration, Fixed mediaRate);
OSErr DeleteTrackSegment(Track theTrack, TimeValue startTime, TimeValue duration);
OSErr AddTrackReference(Track theTrack, Track refTrack, OSType refType, long* addedIndex);
long GetTrackReferenceCount(Track theTrack, OSType refType);
Track GetTrackReference(Track theTrack, OSType refType, long index);

// Visual track properties (class 'vius'): clean, production and encoded aperture dimensions, two Fixed each.
enum {
    kQTPropertyClass_VisualTrack = 0x76697573,  // 'vius'
    kQTVisualTrackPropertyID_EncodedPixelsDimensions = 0x656E6469,  // 'endi'
};
OSErr QTSetTrackProperty(Track inTrack, QTPropertyClass inPropClass, QTPropertyID inPropID, ByteCount inPropValueSize,
    ConstQTPropertyValuePtr inPropValueAddress);

// Image description properties (class 'idsc'): the extensions by their values in native order.
enum {
    kQTPropertyClass_ImageDescription = 0x69647363,  // 'idsc'
    kICMImageDescriptionPropertyID_FieldInfo = 0x6669656C,  // 'fiel': 2 bytes, fields and detail
    kICMImageDescriptionPropertyID_CleanAperture = 0x636C6170,  // 'clap': eight SInt32
    kICMImageDescriptionPropertyID_PixelAspectRatio = 0x70617370,  // 'pasp': two UInt32
    kICMImageDescriptionPropertyID_NCLCColorInfo = 0x6E636C63,  // 'nclc': 'colr' of type 'nclc'
    kICMImageDescriptionPropertyID_GammaLevel = 0x67616D61,  // 'gama': Fixed
};
typedef struct CleanApertureImageDescriptionExtension {
    uint32_t cleanApertureWidthN, cleanApertureWidthD;
    uint32_t cleanApertureHeightN, cleanApertureHeightD;
    int32_t horizOffN;
    uint32_t horizOffD;
    int32_t vertOffN;
    uint32_t vertOffD;
} CleanApertureImageDescriptionExtension;
typedef struct PixelAspectRatioImageDescriptionExtension {
    uint32_t hSpacing, vSpacing;
} PixelAspectRatioImageDescriptionExtension;
typedef struct FieldInfoImageDescriptionExtension2 {
    UInt8 fields, detail;
} FieldInfoImageDescriptionExtension2;
#pragma pack(push, 2)
typedef struct NCLCColorInfoImageDescriptionExtension {
    OSType colorParamType;
    uint16_t primaries, transferFunction, matrix;
} NCLCColorInfoImageDescriptionExtension;
#pragma pack(pop)
OSStatus ICMImageDescriptionGetPropertyInfo(ImageDescriptionHandle desc, QTPropertyClass inPropClass,
    QTPropertyID inPropID, QTPropertyValueType* outPropType, ByteCount* outPropValueSize, UInt32* outPropertyFlags);
OSStatus ICMImageDescriptionGetProperty(ImageDescriptionHandle desc, QTPropertyClass inPropClass, QTPropertyID inPropID,
    ByteCount inPropValueSize, QTPropertyValuePtr outPropValueAddress, ByteCount* outPropValueSizeUsed);
OSStatus ICMImageDescriptionSetProperty(ImageDescriptionHandle desc, QTPropertyClass inPropClass, QTPropertyID inPropID,
    ByteCount inPropValueSize, ConstQTPropertyValuePtr inPropValue);

// A sound description for a stream format, of kind 'mvny': version 2, which holds every format (linear PCM of any
// width and byte order). Channel layouts and magic cookies are not kept (kQTPropertyNotSupportedErr).
enum { kQTSoundDescriptionKind_Movie_AnyVersion = 0x6D766E79 /* 'mvny' */ };
OSStatus QTSoundDescriptionCreate(const AudioStreamBasicDescription* inASBD, const AudioChannelLayout* inLayout,
    ByteCount inLayoutSize, const void* inMagicCookie, ByteCount inMagicCookieSize, OSType inRequestedKind,
    SoundDescriptionHandle* outSoundDesc);

// Flattens the movie's atom ('moov') into the handle; every media's data must lie in the file dataRef names,
// which the movie then refers to as itself (the atom goes into that file after the media data).
OSErr PutMovieForDataRefIntoHandle(Movie theMovie, Handle dataRef, OSType dataRefType, Handle publicMovie);

// Timecode media: a timecode's definition, its time and the conversions between times and frame numbers.
typedef ComponentInstance MediaHandler;
typedef ComponentResult HandlerError;
#pragma pack(push, 2)
typedef struct TimeCodeDef {
    int32_t flags;
    TimeScale fTimeScale;
    TimeValue frameDuration;
    UInt8 numFrames;
    UInt8 padding;
} TimeCodeDef;
typedef struct TimeCodeTime {
    UInt8 hours, minutes, seconds, frames;
} TimeCodeTime;
typedef union TimeCodeRecord {
    TimeCodeTime t;
    int32_t counter;
} TimeCodeRecord;
typedef struct TimeCodeDescription {
    int32_t descSize;
    OSType dataFormat;
    int32_t resvd1;
    int16_t resvd2;
    int16_t dataRefIndex;
    int32_t flags;
    TimeCodeDef timeCodeDef;
    int32_t srcRef[1];
} TimeCodeDescription;
#pragma pack(pop)
typedef TimeCodeDescription* TimeCodeDescriptionPtr;
typedef TimeCodeDescriptionPtr* TimeCodeDescriptionHandle;
#ifdef __cplusplus
static_assert(sizeof(TimeCodeDescription) == 38, "a timecode description is 38 bytes");
#endif
enum { tcDropFrame = 1 << 0, tc24HourMax = 1 << 1, tcNegTimesOK = 1 << 2, tcCounter = 1 << 3 };
enum { tctNegFlag = 0x80 };  // in the minutes: a negative time
enum { TimeCodeMediaHandlerFrameError = -2063 };
// The media's handler; the timecode conversions need none (null is accepted).
MediaHandler GetMediaHandler(Media theMedia);
HandlerError TCTimeCodeToFrameNumber(MediaHandler mh, TimeCodeDef* tcdef, TimeCodeRecord* tcrec, long* frameNumber);
HandlerError TCFrameNumberToTimeCode(MediaHandler mh, long frameNumber, TimeCodeDef* tcdef, TimeCodeRecord* tcrec);

#ifdef __cplusplus
}
#endif
