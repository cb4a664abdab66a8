// Movies built in memory: tracks, their media over a data file, samples added by their bytes or by reference,
// track references and visual properties.
#include "DataReferences.h"
#include "MediaSamples.h"

#include <QuickTime/FixMath.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace QuickTimeLayer;

namespace {

// Appends bytes at the end of the media's data file; their offset goes to offset.
OSErr appendData(const MediaRecord& media, const UInt8* data, ByteCount size, int64_t& offset)
{
    // A media made without a data reference has an empty path and so has nowhere to put bytes.
    if (media.dataPath.empty())
        return invalidDataRef;
    // There is no O_CREAT: the data file must already exist.
    int descriptor = open(media.dataPath.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return couldNotResolveDataRef;
    struct stat status;
    OSErr error = fstat(descriptor, &status) == 0 ? OSErr(noErr) : OSErr(ioErr);
    // The old end of the file becomes the run's offset. It is taken once, before the loop, so that
    // partial writes don't shift it.
    offset = status.st_size;
    // pwrite may accept fewer bytes than asked, so the loop goes on from done until everything is
    // stored. With size 0 nothing is written and only the offset is reported.
    for (ByteCount done = 0; !error && done < size;) {
        ssize_t written
            = pwrite(descriptor, data + done, size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (written <= 0 && errno != EINTR)
            error = ioErr;
        else if (written > 0)
            done += static_cast<ByteCount>(written);
    }
    close(descriptor);
    return error;
}

// The common end of the three calls that add samples: it checks the media, resolves the
// description to an index, then appends. The run is passed by value because its descriptionIndex,
// 0 from the callers, is filled in here.
OSErr addRun(Media media, SampleDescriptionHandle description, SampleRun run, int64_t* decodeTime)
{
    if (!media || !media->mediaType)
        return setMoviesError(invalidMedia);
    OSErr error;
    // Resolved before appending, so a bad description adds no samples.
    run.descriptionIndex = descriptionIndexFor(*media, description, error);
    if (error)
        return setMoviesError(error);
    return setMoviesError(appendSamples(*media, run, decodeTime));
}

// The older calls report times in 32 bits; a longer time is pinned to the limit instead of
// wrapping to a wrong sign.
TimeValue clampTime(int64_t value) { return static_cast<TimeValue>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

}  // namespace

extern "C" {

Movie NewMovie(long)
{
    setMoviesError(noErr);
    return new MovieRecord;
}

Track NewMovieTrack(Movie theMovie, Fixed width, Fixed height, short trackVolume)
{
    if (!theMovie || width < 0 || height < 0) {
        setMoviesError(paramErr);
        return nullptr;
    }
    auto track = std::make_unique<TrackRecord>();
    track->movie = theMovie;
    // The new ID is one above the highest in the movie, so IDs 1, 2 and 5 give 6 and an empty
    // movie gives 1. Gaps are not filled, and references, which store IDs, stay unambiguous.
    for (const auto& other : theMovie->tracks)
        track->trackId = std::max(track->trackId, other->trackId);
    ++track->trackId;
    track->width = width;
    track->height = height;
    track->volume = trackVolume;
    // An empty but present segment list marks the track as built in memory. NewTrackMedia,
    // AddTrackReference and the flattening code refuse a track without one.
    track->segments.emplace();
    // The media is a member of the track, so this pointer holds as long as the record stays at its
    // heap address; moving the unique_ptr does not change that.
    track->media.track = track.get();
    // track is null after the move, which is why the result below is taken from the movie's list.
    theMovie->tracks.push_back(std::move(track));
    // The movie box only grows. Width is 16.16, so 0x07800000 rounds to 1920; the limit keeps the
    // value within the 16-bit Rect field.
    if (theMovie->box.right < FixRound(width))
        theMovie->box.right = static_cast<int16_t>(std::min<long>(FixRound(width), INT16_MAX));
    if (theMovie->box.bottom < FixRound(height))
        theMovie->box.bottom = static_cast<int16_t>(std::min<long>(FixRound(height), INT16_MAX));
    setMoviesError(noErr);
    return theMovie->tracks.back().get();
}

// Gives the track its one media. A non-zero mediaType is the sign that a media exists, so a second
// call for the same track fails, as does a type of 0.
Media NewTrackMedia(Track theTrack, OSType mediaType, TimeScale timeScale, Handle dataRef, OSType dataRefType)
{
    if (!theTrack || !theTrack->segments || theTrack->media.mediaType || !mediaType || timeScale <= 0) {
        setMoviesError(!theTrack ? invalidTrack : paramErr);
        return nullptr;
    }
    std::string path;
    // A null dataRef is allowed and leaves the path empty, while one that does not resolve to a
    // path is an error. appendData later refuses a media with an empty path.
    if (dataRef && (path = dataReferencePath(dataRef, dataRefType)).empty()) {
        setMoviesError(invalidDataRef);
        return nullptr;
    }
    MediaRecord& media = theTrack->media;
    media.mediaType = mediaType;
    media.timeScale = timeScale;
    media.dataPath = path;
    setMoviesError(noErr);
    // Points into the track record, so the media lives exactly as long as its track.
    return &media;
}

void SetTrackEnabled(Track theTrack, Boolean isEnabled)
{
    if (theTrack)
        theTrack->enabled = isEnabled;
    setMoviesError(theTrack ? noErr : invalidTrack);
}

// No editing state is opened or closed; this and EndMediaEdits only check that the media has been
// given a type.
OSErr BeginMediaEdits(Media theMedia) { return setMoviesError(theMedia && theMedia->mediaType ? noErr : invalidMedia); }
OSErr EndMediaEdits(Media theMedia) { return BeginMediaEdits(theMedia); }

OSErr AddMediaSample2(Media theMedia, const UInt8* dataIn, ByteCount size, TimeValue64 decodeDurationPerSample,
    TimeValue64 displayOffset, SampleDescriptionHandle sampleDescriptionH, ItemCount numberOfSamples,
    MediaSampleFlags sampleFlags, TimeValue64* sampleDecodeTimeOut)
{
    if (!theMedia || !theMedia->mediaType)
        return setMoviesError(invalidMedia);
    // Null data is accepted only with size 0. The upper limits matter because SampleRun holds both
    // values as signed 64-bit integers.
    if ((!dataIn && size) || size > INT64_MAX || numberOfSamples == 0 || numberOfSamples > INT64_MAX)
        return setMoviesError(paramErr);
    int64_t offset = 0;
    // The bytes go first because the run can't be described until their offset in the data file is
    // known.
    if (OSErr error = appendData(*theMedia, dataIn, size, offset))
        return setMoviesError(error);
    SampleRun run{offset, static_cast<int64_t>(size), decodeDurationPerSample, displayOffset,
        static_cast<int64_t>(numberOfSamples), sampleFlags, 0};
    return addRun(theMedia, sampleDescriptionH, run, sampleDecodeTimeOut);
}

// Writes no data: the samples are described as lying at dataOffset in the media's data file.
OSErr AddMediaSampleReference(Media theMedia, long dataOffset, unsigned long size, TimeValue durationPerSample,
    SampleDescriptionHandle sampleDescriptionH, long numberOfSamples, short sampleFlags, TimeValue* sampleTime)
{
    if (size > INT64_MAX)
        return setMoviesError(paramErr);
    int64_t decodeTime = 0;
    // The flags go through uint16_t so that a set top bit is not sign-extended: the short -32768
    // becomes 0x8000, not 0xFFFF8000.
    OSErr error = addRun(theMedia, sampleDescriptionH,
        SampleRun{dataOffset, static_cast<int64_t>(size), durationPerSample, 0, numberOfSamples,
            static_cast<uint16_t>(sampleFlags), 0},
        &decodeTime);
    if (!error && sampleTime)
        *sampleTime = clampTime(decodeTime);
    return error;
}

OSErr AddMediaSampleReferences64(Media theMedia, SampleDescriptionHandle sampleDescriptionH, long numberOfSamples,
    SampleReference64Ptr sampleRefs, TimeValue* sampleTime)
{
    if (numberOfSamples < 0 || (numberOfSamples && !sampleRefs))
        return setMoviesError(paramErr);
    for (long i = 0; i < numberOfSamples; ++i) {
        const SampleReference64Record& ref = sampleRefs[i];
        // The high half goes through uint32_t before widening, so its sign bit can't spread. For
        // example, hi 1 and lo 16 give 4294967312.
        int64_t offset = static_cast<int64_t>(
            static_cast<uint64_t>(static_cast<uint32_t>(ref.dataOffset.hi)) << 32 | ref.dataOffset.lo);
        int64_t decodeTime = 0;
        OSErr error = addRun(theMedia, sampleDescriptionH,
            SampleRun{offset, ref.dataSize, ref.durationPerSample, 0, ref.numberOfSamples,
                static_cast<uint16_t>(ref.sampleFlags), 0},
            &decodeTime);
        // addRun has already recorded the error. Runs appended before the failing one stay in the
        // media.
        if (error)
            return error;
        // Only the first record's decode time is reported, as the start of the whole group.
        if (i == 0 && sampleTime)
            *sampleTime = clampTime(decodeTime);
    }
    return setMoviesError(noErr);
}

// With reordered frames the last sample in decode order need not be shown last, so every entry is
// checked. Decode times 0, 100, 200 with display times 100, 300, 200 and durations of 100 end at
// 400, though decoding ends at 300.
TimeValue64 GetMediaDisplayDuration(Media theMedia)
{
    if (!theMedia)
        return 0;
    int64_t end = 0;
    for (const Sample& sample : theMedia->samples)
        end = std::max(end, sample.displayTime + sample.duration);
    return end;
}

OSErr ExtendMediaDecodeDurationToDisplayEndTime(Media theMedia, Boolean* mediaChanged)
{
    if (mediaChanged)
        *mediaChanged = false;
    if (!theMedia || !theMedia->mediaType)
        return setMoviesError(invalidMedia);
    int64_t displayEnd = GetMediaDisplayDuration(theMedia);
    if (theMedia->samples.empty() || displayEnd <= theMedia->duration)
        return setMoviesError(noErr);
    Sample& last = theMedia->samples.back();
    if (last.count != 1)
        return setMoviesError(paramErr);  // a run's samples share one duration
    // Adds only the missing part. With a decode duration of 300 and a display end of 400, a last
    // sample of 100 becomes 200 and the media's duration 400.
    last.duration += displayEnd - theMedia->duration;
    theMedia->duration = displayEnd;
    if (mediaChanged)
        *mediaChanged = true;
    return setMoviesError(noErr);
}

// Adding the same reference twice is harmless: the existing entry's index is returned. Indexes
// start at 1 and count only references of the same type, so in the list (A, 2), (B, 3), (A, 4)
// track 4 has index 2 for type A.
OSErr AddTrackReference(Track theTrack, Track refTrack, OSType refType, long* addedIndex)
{
    if (!theTrack || !refTrack || theTrack == refTrack || theTrack->movie != refTrack->movie || !theTrack->segments)
        return setMoviesError(invalidTrack);
    long index = 0;
    bool listed = false;
    for (const auto& [type, id] : theTrack->references)
        if (type == refType && !listed) {
            ++index;
            listed = id == refTrack->trackId;
        }
    if (!listed) {
        theTrack->references.emplace_back(refType, refTrack->trackId);
        // The new entry is last of its type, so the count after adding is its index.
        index = GetTrackReferenceCount(theTrack, refType);
    }
    if (addedIndex)
        *addedIndex = index;
    return setMoviesError(noErr);
}

long GetTrackReferenceCount(Track theTrack, OSType refType)
{
    if (!theTrack)
        return 0;
    return static_cast<long>(std::count_if(theTrack->references.begin(), theTrack->references.end(),
        [refType](const auto& reference) { return reference.first == refType; }));
}

Track GetTrackReference(Track theTrack, OSType refType, long index)
{
    long seen = 0;
    // A null track is treated as having an empty list. The stored ID is then looked up among the
    // tracks of the same movie; an ID with no track, or an index out of range, gives null.
    for (const auto& [type, id] : theTrack ? theTrack->references : std::vector<std::pair<OSType, long>>{})
        if (type == refType && ++seen == index)
            for (const auto& track : theTrack->movie->tracks)
                if (track->trackId == id)
                    return track.get();
    return nullptr;
}

// Sets one of the three sizes that writeApertures later stores. Unlike most calls here it returns
// its errors without recording them through setMoviesError.
OSErr QTSetTrackProperty(Track inTrack, QTPropertyClass inPropClass, QTPropertyID inPropID, ByteCount inPropValueSize,
    ConstQTPropertyValuePtr inPropValueAddress)
{
    if (!inTrack)
        return invalidTrack;
    if (inPropClass != kQTPropertyClass_VisualTrack || inTrack->media.mediaType != VideoMediaType)
        return kQTPropertyNotSupportedErr;
    // The value must be exactly two Fixed numbers, width then height.
    if (inPropValueSize != 2 * sizeof(Fixed) || !inPropValueAddress)
        return kQTPropertyBadValueSizeErr;
    Fixed size[2];
    // Copied because the caller's untyped address need not be aligned for Fixed.
    memcpy(size, inPropValueAddress, sizeof size);
    if (size[0] < 0 || size[1] < 0)
        return paramErr;
    switch (inPropID) {
    case kQTVisualPropertyID_CleanApertureDimensions: inTrack->cleanAperture.emplace(size[0], size[1]); break;
    case kQTVisualPropertyID_ProductionApertureDimensions: inTrack->productionAperture.emplace(size[0], size[1]); break;
    case kQTVisualTrackPropertyID_EncodedPixelsDimensions: inTrack->encodedDimensions.emplace(size[0], size[1]); break;
    default: return kQTPropertyNotSupportedErr;
    }
    return noErr;
}

MediaHandler GetMediaHandler(Media theMedia)
{
    setMoviesError(theMedia ? noErr : invalidMedia);
    // The handler is the media pointer under another type, not a separate object, so it is valid
    // only while the media is.
    return reinterpret_cast<MediaHandler>(theMedia);
}

}  // extern "C"
