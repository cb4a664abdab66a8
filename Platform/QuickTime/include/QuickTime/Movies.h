// Movie toolbox: movies read from files, their tracks, media and sample tables, rendering into visual contexts,
// audio extraction, sound descriptions and atom containers.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreVideo/CoreVideo.h>
#include <QuickTime/ImageCodec.h>
#include <QuickTime/ImageCompression.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MovieRecord* Movie;
typedef struct TrackRecord* Track;
typedef struct MediaRecord* Media;
typedef struct TimeBaseRecord* TimeBase;
typedef int32_t TimeValue;
typedef int32_t TimeScale;
typedef int64_t TimeValue64;
typedef unsigned long ItemCount;
typedef unsigned long ByteCount;
typedef void* QTPropertyValuePtr;
typedef const void* ConstQTPropertyValuePtr;
typedef OSType QTPropertyClass;
typedef OSType QTPropertyID;
typedef OSType QTPropertyValueType;
typedef uint32_t QTPropertyFlags;

typedef struct TimeRecord {
    wide value;
    TimeScale scale;
    TimeBase base;
} TimeRecord;

enum { VideoMediaType = 0x76696465 /* 'vide' */, SoundMediaType = 0x736F756E /* 'soun' */,
       TimeCodeMediaType = 0x746D6364 /* 'tmcd' */, TextMediaType = 0x74657874 /* 'text' */ };
enum { movieTrackMediaType = 1 << 0, movieTrackCharacteristic = 1 << 1, movieTrackEnabledOnly = 1 << 2 };
enum { hintsHighQuality = 1 << 8 };

OSErr EnterMovies(void);
void ExitMovies(void);
// The error of this thread's last movie toolbox call.
OSErr GetMoviesError(void);

typedef struct QTNewMoviePropertyElement {
    QTPropertyClass propClass;
    QTPropertyID propID;
    ByteCount propValueSize;
    QTPropertyValuePtr propValueAddress;
    OSStatus propStatus;
} QTNewMoviePropertyElement;

enum {
    kQTPropertyClass_DataLocation = 0x646C6F63,           // 'dloc'
    kQTDataLocationPropertyID_CFStringNativePath = 0x63666E70,  // 'cfnp'
    kQTDataLocationPropertyID_CFStringPosixPath = 0x63667070,   // 'cfpp'
    kQTPropertyClass_NewMovieProperty = 0x6D707270,       // 'mprp'
    kQTNewMoviePropertyID_Active = 0x61637476,            // 'actv'
    kQTNewMoviePropertyID_DontInteractWithUser = 0x696E746E,  // 'intn'
    kQTPropertyClass_Context = 0x63747874,                // 'ctxt'
    kQTContextPropertyID_VisualContext = 0x76697375,      // 'visu'
    kQTContextPropertyID_AudioContext = 0x61756469,       // 'audi'
};

// Opens the movie a data location names (a CFString path). A file that cannot be opened gives
// couldNotResolveDataRef; one that is no movie, or a damaged one, invalidMovie. An unknown property gets
// kQTPropertyNotSupportedErr in its propStatus and does not fail the call.
OSErr NewMovieFromProperties(ItemCount inputPropertyCount, QTNewMoviePropertyElement* inputProperties,
    ItemCount outputPropertyCount, QTNewMoviePropertyElement* outputProperties, Movie* theMovie);
void DisposeMovie(Movie theMovie);
void SetMoviePlayHints(Movie theMovie, long flags, long flagsMask);

TimeScale GetMovieTimeScale(Movie theMovie);
void SetMovieTimeScale(Movie theMovie, TimeScale timeScale);
TimeValue GetMovieDuration(Movie theMovie);
void GetMovieBox(Movie theMovie, Rect* boxRect);
void GetMovieNaturalBoundsRect(Movie theMovie, Rect* naturalBounds);
long GetMovieTrackCount(Movie theMovie);
Track GetMovieIndTrack(Movie theMovie, long index);
Track GetMovieIndTrackType(Movie theMovie, long index, OSType trackType, long flags);

TimeValue GetTrackDuration(Track theTrack);
void GetTrackDimensions(Track theTrack, Fixed* width, Fixed* height);
Media GetTrackMedia(Track theTrack);
Movie GetTrackMovie(Track theTrack);
long GetTrackID(Track theTrack);
Boolean GetTrackEnabled(Track theTrack);

TimeScale GetMediaTimeScale(Media theMedia);
TimeValue GetMediaDuration(Media theMedia);
TimeValue64 GetMediaDecodeDuration(Media theMedia);
long GetMediaSampleCount(Media theMedia);
long GetMediaSampleDescriptionCount(Media theMedia);
// descH is resized to the description (an image description for video, a sound description for sound).
void GetMediaSampleDescription(Media theMedia, long index, Handle descH);
void GetMediaHandlerDescription(Media theMedia, OSType* mediaType, Str255 creatorName, OSType* creatorManufacturer);
Track GetMediaTrack(Media theMedia);
// Display time and duration of a 1-based sample, in the media's time scale.
void SampleNumToMediaDisplayTime(Media theMedia, long logicalSampleNum, TimeValue64* sampleDisplayTime,
    TimeValue64* sampleDisplayDuration);
void SampleNumToMediaTime(Media theMedia, long logicalSampleNum, TimeValue* sampleTime, TimeValue* sampleDuration);
void MediaTimeToSampleNum(Media theMedia, TimeValue time, long* sampleNum, TimeValue* sampleTime,
    TimeValue* sampleDuration);

// Sample tables: the media's samples with their times, sizes and descriptions.
typedef struct QTSampleTableRecord* QTSampleTableRef;
typedef QTSampleTableRef QTMutableSampleTableRef;
typedef int32_t QTSampleDescriptionID;
typedef int64_t SInt64Count;
OSErr CopyMediaMutableSampleTable(Media media, TimeValue64 startDecodeTime, TimeValue64* sampleStartDecodeTime,
    SInt64 maxNumberOfSamples, TimeValue64 maxDecodeDuration, QTMutableSampleTableRef* sampleTableOut);
QTSampleTableRef QTSampleTableRetain(QTSampleTableRef sampleTable);
void QTSampleTableRelease(QTSampleTableRef sampleTable);
SInt64 QTSampleTableGetNumberOfSamples(QTSampleTableRef sampleTable);
TimeScale QTSampleTableGetTimeScale(QTSampleTableRef sampleTable);
// Samples count from 1; out of range, 0.
QTSampleDescriptionID QTSampleTableGetSampleDescriptionID(QTSampleTableRef sampleTable, SInt64 sampleNum);
TimeValue64 QTSampleTableGetDecodeDuration(QTSampleTableRef sampleTable, SInt64 sampleNum);
TimeValue64 QTSampleTableGetDisplayOffset(QTSampleTableRef sampleTable, SInt64 sampleNum);
ByteCount QTSampleTableGetDataSizePerSample(QTSampleTableRef sampleTable, SInt64 sampleNum);
OSStatus QTSampleTableCopySampleDescription(QTSampleTableRef sampleTable, QTSampleDescriptionID sampleDescriptionID,
    long* mediaSampleDescriptionIndexOut, Handle* descriptionOut);

enum {
    kQTPropertyClass_Visual = 0x76697375,                          // 'visu'
    kQTVisualPropertyID_CleanApertureDimensions = 0x63616469,      // 'cadi': two Fixed, width then height
    kQTVisualPropertyID_ProductionApertureDimensions = 0x70726469, // 'prdi'
    kQTVisualPropertyID_EncodedPixelsDimensions = 0x64696D73,      // 'dims'
};
OSErr QTGetTrackPropertyInfo(Track inTrack, QTPropertyClass inPropClass, QTPropertyID inPropID,
    QTPropertyValueType* outPropType, ByteCount* outPropValueSize, UInt32* outPropertyFlags);
OSErr QTGetTrackProperty(Track inTrack, QTPropertyClass inPropClass, QTPropertyID inPropID, ByteCount inPropValueSize,
    QTPropertyValuePtr outPropValueAddress, ByteCount* outPropValueSizeUsed);

// Visual contexts: rendering targets whose images are CoreVideo pixel buffers.
typedef struct QTVisualContextRecord* QTVisualContextRef;
typedef void (*QTVisualContextImageAvailableCallback)(QTVisualContextRef visualContext, const CVTimeStamp* timeStamp,
    void* refCon);
extern const CFStringRef kQTVisualContextPixelBufferAttributesKey;
extern const CFStringRef kQTVisualContextTargetDimensionsKey;
extern const CFStringRef kQTVisualContextWorkingColorSpaceKey;
// Pixel buffer attributes: the pixel format ('2vuy', 'v210' or 32ARGB), width, height and row alignment.
OSStatus QTPixelBufferContextCreate(CFAllocatorRef allocator, CFDictionaryRef attributes, QTVisualContextRef* newContext);
QTVisualContextRef QTVisualContextRetain(QTVisualContextRef visualContext);
void QTVisualContextRelease(QTVisualContextRef visualContext);
OSStatus QTVisualContextSetAttribute(QTVisualContextRef visualContext, CFStringRef attributeKey, CFTypeRef attributeValue);
// The value is retained for the caller, who releases it.
OSStatus QTVisualContextGetAttribute(QTVisualContextRef visualContext, CFStringRef attributeKey, void* attributeValue);
// The callback runs inside the call that rendered the image (MoviesTask, UpdateMovie, QTVisualContextTask).
OSStatus QTVisualContextSetImageAvailableCallback(QTVisualContextRef visualContext,
    QTVisualContextImageAvailableCallback imageAvailableCallback, void* refCon);
Boolean QTVisualContextIsNewImageAvailable(QTVisualContextRef visualContext, const CVTimeStamp* timeStamp);
// The newest image, retained for the caller; once taken it is no longer new.
OSStatus QTVisualContextCopyImageForTime(QTVisualContextRef visualContext, CFAllocatorRef allocator,
    const CVTimeStamp* timeStamp, CVImageBufferRef* newImage);
void QTVisualContextTask(QTVisualContextRef visualContext);
OSStatus SetMovieVisualContext(Movie theMovie, QTVisualContextRef visualContext);
OSStatus GetMovieVisualContext(Movie theMovie, QTVisualContextRef* visualContext);

// Audio contexts name the device a movie plays its sound on. A null identifier is the default output device.
typedef struct QTAudioContextRecord* QTAudioContextRef;
OSStatus QTAudioContextCreateForAudioDevice(CFAllocatorRef allocator, CFStringRef deviceUID, CFDictionaryRef options,
    QTAudioContextRef* newAudioContext);
QTAudioContextRef QTAudioContextRetain(QTAudioContextRef audioContext);
void QTAudioContextRelease(QTAudioContextRef audioContext);

// Rendering: MoviesTask renders the frame at the movie's time into its visual context or graphics world when that
// time or the target changed, or after UpdateMovie. GetMovieStatus answers the last render's error.
void GetMovieGWorld(Movie theMovie, CGrafPtr* port, GDHandle* gdh);
void SetMovieGWorld(Movie theMovie, CGrafPtr port, GDHandle gdh);
void MoviesTask(Movie theMovie, long maxMilliSecToUse);
ComponentResult GetMovieStatus(Movie theMovie, Track* firstProblemTrack);
OSErr UpdateMovie(Movie theMovie);
void SetMovieTimeValue(Movie theMovie, TimeValue newtime);
TimeValue GetMovieTime(Movie theMovie, TimeRecord* currentTime);

// Sound descriptions.
#pragma pack(push, 2)
typedef struct SoundDescription {
    int32_t descSize;
    OSType dataFormat;
    int32_t resvd1;
    int16_t resvd2;
    int16_t dataRefIndex;
    int16_t version;
    int16_t revlevel;
    int32_t vendor;
    int16_t numChannels;
    int16_t sampleSize;
    int16_t compressionID;
    int16_t packetSize;
    uint32_t sampleRate;  // UnsignedFixed
} SoundDescription;
typedef struct SoundDescriptionV2 {
    int32_t descSize;
    OSType dataFormat;
    int32_t resvd1;
    int16_t resvd2;
    int16_t dataRefIndex;
    int16_t version;  // 2
    int16_t revlevel;
    int32_t vendor;
    int16_t always3;
    int16_t always16;
    int16_t alwaysMinus2;
    int16_t always0;
    uint32_t always65536;
    uint32_t sizeOfStructOnly;
    double audioSampleRate;
    uint32_t numAudioChannels;
    int32_t always7F000000;
    uint32_t constBitsPerChannel;
    uint32_t formatSpecificFlags;
    uint32_t constBytesPerAudioPacket;
    uint32_t constLPCMFramesPerAudioPacket;
} SoundDescriptionV2;
#pragma pack(pop)
typedef SoundDescription* SoundDescriptionPtr;
typedef SoundDescriptionPtr* SoundDescriptionHandle;
#ifdef __cplusplus
static_assert(sizeof(SoundDescription) == 36, "a version 0 sound description is 36 bytes");
static_assert(sizeof(SoundDescriptionV2) == 72, "a version 2 sound description is 72 bytes");
#endif
enum {
    kQTPropertyClass_SoundDescription = 0x73646573,                     // 'sdes'
    kQTSoundDescriptionPropertyID_AudioStreamBasicDescription = 0x61736264,  // 'asbd'
    kQTSoundDescriptionPropertyID_ChannelLayout = 0x636C6179,           // 'clay'
    kQTSoundDescriptionPropertyID_UserReadableText = 0x74657874,        // 'text': a CFStringRef the caller releases
};
OSStatus QTSoundDescriptionGetPropertyInfo(SoundDescriptionHandle desc, QTPropertyClass inPropClass,
    QTPropertyID inPropID, QTPropertyValueType* outPropType, ByteCount* outPropValueSize, UInt32* outPropertyFlags);
OSStatus QTSoundDescriptionGetProperty(SoundDescriptionHandle desc, QTPropertyClass inPropClass, QTPropertyID inPropID,
    ByteCount inPropValueSize, QTPropertyValuePtr outPropValueAddress, ByteCount* outPropValueSizeUsed);

// Movie audio extraction: the movie's sound mixed or kept discrete, converted to the format asked for.
typedef struct MovieAudioExtractionRefRecord* MovieAudioExtractionRef;
enum {
    kQTPropertyClass_MovieAudioExtraction_Movie = 0x786D6F76,                    // 'xmov'
    kQTMovieAudioExtractionMoviePropertyID_CurrentTime = 0x74696D65,            // 'time': a TimeRecord
    kQTMovieAudioExtractionMoviePropertyID_AllChannelsDiscrete = 0x64697363,    // 'disc': a Boolean
    kQTPropertyClass_MovieAudioExtraction_Audio = 0x78617564,                    // 'xaud'
    kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription = 0x61736264,  // 'asbd'
    kQTMovieAudioExtractionAudioPropertyID_AudioChannelLayout = 0x636C6179,     // 'clay'
    kQTMovieAudioExtractionComplete = 1 << 0,
};
OSStatus MovieAudioExtractionBegin(Movie m, UInt32 flags, MovieAudioExtractionRef* outSession);
OSStatus MovieAudioExtractionEnd(MovieAudioExtractionRef session);
OSStatus MovieAudioExtractionGetPropertyInfo(MovieAudioExtractionRef session, QTPropertyClass inPropClass,
    QTPropertyID inPropID, QTPropertyValueType* outPropType, ByteCount* outPropValueSize, UInt32* outPropertyFlags);
OSStatus MovieAudioExtractionGetProperty(MovieAudioExtractionRef session, QTPropertyClass inPropClass,
    QTPropertyID inPropID, ByteCount inPropValueSize, QTPropertyValuePtr outPropValueAddress,
    ByteCount* outPropValueSizeUsed);
OSStatus MovieAudioExtractionSetProperty(MovieAudioExtractionRef session, QTPropertyClass inPropClass,
    QTPropertyID inPropID, ByteCount inPropValueSize, ConstQTPropertyValuePtr inPropValueAddress);
// Fills the one interleaved buffer of the list with up to *ioNumFrames frames; *ioNumFrames and the buffer's byte
// size tell what was delivered, and the complete flag is set once the sound has ended.
OSStatus MovieAudioExtractionFillBuffer(MovieAudioExtractionRef session, UInt32* ioNumFrames,
    AudioBufferList* ioData, UInt32* outFlags);

// Atom containers: trees of typed, numbered atoms in a handle (atoms are offsets into it).
typedef Handle QTAtomContainer;
typedef long QTAtom;
typedef long QTAtomType;
typedef long QTAtomID;
enum { kParentAtomIsContainer = 0 };
OSErr QTNewAtomContainer(QTAtomContainer* atomData);
OSErr QTDisposeAtomContainer(QTAtomContainer atomData);
// A container from bytes (a file, a settings record): refused with invalidAtomContainerErr unless every size holds.
OSErr HL40AtomContainerFromBytes(const void* bytes, long size, QTAtomContainer* atomData);
enum { invalidAtomContainerErr = -2021 };
OSErr QTInsertChild(QTAtomContainer container, QTAtom parentAtom, QTAtomType atomType, QTAtomID id, short index,
    long dataSize, const void* data, QTAtom* newAtom);
OSErr QTInsertChildren(QTAtomContainer container, QTAtom parentAtom, QTAtomContainer childrenContainer);
short QTCountChildren(QTAtomContainer container, QTAtom parentAtom);
short QTCountChildrenOfType(QTAtomContainer container, QTAtom parentAtom, QTAtomType childType);
QTAtom QTFindChildByIndex(QTAtomContainer container, QTAtom parentAtom, QTAtomType atomType, short index, QTAtomID* id);
QTAtom QTFindChildByID(QTAtomContainer container, QTAtom parentAtom, QTAtomType atomType, QTAtomID id, short* index);
OSErr QTGetNextChildType(QTAtomContainer container, QTAtom parentAtom, QTAtomType currentChildType,
    QTAtomType* nextChildType);
OSErr QTGetAtomTypeAndID(QTAtomContainer container, QTAtom atom, QTAtomType* atomType, QTAtomID* id);
OSErr QTGetAtomDataPtr(QTAtomContainer container, QTAtom atom, long* dataSize, Ptr* atomData);
OSErr QTCopyAtomDataToPtr(QTAtomContainer container, QTAtom atom, Boolean sizeOrLessOK, long maxSize, void* returnedData,
    long* actualSize);
OSErr QTSetAtomData(QTAtomContainer container, QTAtom atom, long dataSize, void* atomData);
// A new container holding a copy of the atom (with its children) as a child of its root.
OSErr QTCopyAtom(QTAtomContainer container, QTAtom atom, QTAtomContainer* targetContainer);
OSErr QTRemoveAtom(QTAtomContainer container, QTAtom atom);
OSErr QTRemoveChildren(QTAtomContainer container, QTAtom atom);
OSErr QTLockContainer(QTAtomContainer container);
OSErr QTUnlockContainer(QTAtomContainer container);

#ifdef __cplusplus
}
#endif
#include <QuickTime/MovieCreation.h>
#include <QuickTime/Clocks.h>
#include <QuickTime/CompressionSessions.h>
#include <QuickTime/SequenceGrabber.h>
#include <QuickTime/StandardCompression.h>
#include <QuickTime/VideoOutput.h>
