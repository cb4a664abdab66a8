// The movie toolbox's calls on movies, tracks and media read from files, and rendering in MoviesTask.
#include "MovieRecords.h"

#include "PixelTransfer.h"
#include "SequenceRenderer.h"
#include "TimeScales.h"
#include "VideoRenderer.h"
#include "VisualContext.h"

#include <QuickTime/FixMath.h>

#include <algorithm>
#include <cstring>

using namespace QuickTimeLayer;

// Opens a movie from a list of properties, answers questions about its tracks, media and samples,
// and draws the video frame at its current time. NewMovieFromProperties gathers the path and
// contexts, has the file read into a record and hands that record out as the Movie; tracks and
// media are pointers into it, so they last until DisposeMovie. Changing the time or the target, or
// calling UpdateMovie, only marks a render as pending, and the next MoviesTask does it under the
// movie's lock. Decoding errors stay on the movie for GetMovieStatus, while many of the query
// calls report through setMoviesError. Track, sample and description indexes count from 1.
MovieRecord::MovieRecord() = default;
// Gives back the context references taken in takeProperty and SetMovieVisualContext. The graphics
// world is only borrowed from the caller, so it is not released here.
MovieRecord::~MovieRecord()
{
    QTVisualContextRelease(visualContext);
    QTAudioContextRelease(audioContext);
}

namespace {

// Yields an empty string for a wrong size, a null or non-string value, or a failed conversion,
// which takeProperty turns into paramErr.
std::string pathFrom(const QTNewMoviePropertyElement& property)
{
    if (property.propValueSize != sizeof(CFStringRef) || !property.propValueAddress)
        return {};
    CFStringRef string = *static_cast<CFStringRef*>(property.propValueAddress);
    if (!string || CFGetTypeID(string) != CFStringGetTypeID())
        return {};
    // The maximum size leaves out the terminating zero, hence the extra byte.
    std::vector<char> text(static_cast<size_t>(CFStringGetMaximumSizeForEncoding(CFStringGetLength(string),
                                                  kCFStringEncodingUTF8)) + 1);
    if (!CFStringGetCString(string, text.data(), static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8))
        return {};
    return text.data();
}

// Applies one property of NewMovieFromProperties; its status says whether it was understood.
OSStatus takeProperty(const QTNewMoviePropertyElement& property, std::string& path, MovieRecord& movie)
{
    // Both kinds of path are read alike as a CFString. A new-movie property has only its size
    // checked and its value is not used. A context is retained, so the movie holds its own
    // reference whatever the caller does with theirs.
    switch (property.propClass) {
    case kQTPropertyClass_DataLocation:
        if (property.propID != kQTDataLocationPropertyID_CFStringNativePath
            && property.propID != kQTDataLocationPropertyID_CFStringPosixPath)
            return kQTPropertyNotSupportedErr;
        path = pathFrom(property);
        return path.empty() ? OSStatus(paramErr) : OSStatus(noErr);
    case kQTPropertyClass_NewMovieProperty:
        return property.propValueSize == sizeof(Boolean) ? OSStatus(noErr) : OSStatus(kQTPropertyBadValueSizeErr);
    case kQTPropertyClass_Context: {
        if (property.propValueSize != sizeof(void*) || !property.propValueAddress)
            return kQTPropertyBadValueSizeErr;
        if (property.propID == kQTContextPropertyID_VisualContext) {
            movie.visualContext = QTVisualContextRetain(*static_cast<QTVisualContextRef*>(property.propValueAddress));
            return noErr;
        }
        if (property.propID == kQTContextPropertyID_AudioContext) {
            movie.audioContext = QTAudioContextRetain(*static_cast<QTAudioContextRef*>(property.propValueAddress));
            return noErr;
        }
        return kQTPropertyNotSupportedErr;
    }
    default: return kQTPropertyNotSupportedErr;
    }
}

// Tracks without samples are passed over, since there would be no frame to decode. A null result,
// as for a movie with sound only, makes render return without an error.
TrackRecord* firstVideoTrack(Movie movie)
{
    for (const auto& track : movie->tracks)
        if (track->media.mediaType == VideoMediaType && !track->media.samples.empty())
            return track.get();
    return nullptr;
}

// Times are kept in 64 bits but the older calls return 32, so values beyond the range stick at its
// ends instead of wrapping: 3000000000 becomes 2147483647.
TimeValue clampTime(int64_t value)
{
    return static_cast<TimeValue>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

void drawIntoWorld(Movie movie, const AVFrame* frame)
{
    PixMapHandle pixMap = GetGWorldPixMap(movie->gworld);
    OSType format = GetPixMapPixelFormat(pixMap);
    Ptr base = GetPixBaseAddr(pixMap);
    if (!base || !PixelTransfer::supports(format))
        return;  // a world of a codec's own type: decoding it was the whole test
    Rect bounds;
    GetPortBounds(movie->gworld, &bounds);
    PixelTransfer transfer;
    // The size comes from differences because a port's rectangle need not start at zero: left 10
    // and right 330 give a width of 320.
    transfer.transfer(frame, format, reinterpret_cast<uint8_t*>(base), static_cast<size_t>(QTGetPixMapHandleRowBytes(pixMap)),
        bounds.right - bounds.left, bounds.bottom - bounds.top);
}

// Draws the frame at mediaTime into the visual context if there is one, otherwise into the
// graphics world. If no frame comes back, nothing is drawn and error holds whatever the renderer
// reported.
void renderWithLibavcodec(Movie movie, TrackRecord* track, int64_t mediaTime, OSErr& error)
{
    // The renderer is opened at the first frame needed and kept for later ones. A failed open
    // leaves it null, so the next render tries again.
    if (!movie->renderer)
        movie->renderer = VideoRenderer::open(movie->path, track->media, 0, &error);
    const AVFrame* frame = movie->renderer ? movie->renderer->frameAt(mediaTime, &error) : nullptr;
    if (frame && movie->visualContext)
        error = deliverFrame(movie->visualContext, frame, movie->time, movie->timeScale);
    else if (frame)
        drawIntoWorld(movie, frame);
}

// Through an installed decompressor component that takes the codec type: into the visual context only.
OSErr renderThroughComponent(Movie movie, TrackRecord* track, int64_t mediaTime)
{
    // The buffer takes its size from the sample description, not from the track's dimensions,
    // which may differ.
    auto desc = reinterpret_cast<ImageDescriptionHandle>(track->media.descriptions.front().get());
    CVPixelBufferRef buffer = takeBuffer(movie->visualContext, (**desc).width, (**desc).height);
    if (!buffer)
        return memFullErr;
    OSErr error = movie->sequenceRenderer->render(mediaTime, buffer);
    // The buffer is released here only when decoding failed. After a success it goes to
    // publishImage with the movie time it belongs to and is not touched again.
    if (error)
        CVPixelBufferRelease(buffer);
    else
        publishImage(movie->visualContext, buffer, movie->time, movie->timeScale);
    return error;
}

// Called from MoviesTask with the movie's lock held, which protects the renderers and the status.
// The status is cleared first, so it tells of this render alone.
void render(Movie movie)
{
    TrackRecord* track = firstVideoTrack(movie);
    movie->status = noErr;
    movie->problemTrack = nullptr;
    // Having no video or no target is not an error: the status stays noErr.
    if (!track || (!movie->visualContext && !movie->gworld))
        return;
    OSErr error = noErr;
    int64_t mediaTime = mediaTimeAtMovieTime(movie->time, movie->timeScale, track->media.timeScale);
    auto desc = reinterpret_cast<ImageDescriptionHandle>(track->media.descriptions.front().get());
    // The decoder is chosen once. A component is tried only for a visual context, while neither
    // renderer is open and an outside decompressor takes the codec type. Once the libavcodec
    // renderer exists, this movie stays with it.
    if (movie->visualContext && !movie->renderer && !movie->sequenceRenderer
        && SequenceRenderer::outsideDecompressor((**desc).cType))
        movie->sequenceRenderer = SequenceRenderer::open(movie->path, track->media, &error);
    // A movie switched from a visual context to a graphics world comes to the other branch even
    // with a component open, because the component path delivers only to visual contexts.
    if (movie->sequenceRenderer && movie->visualContext) {
        error = renderThroughComponent(movie, track, mediaTime);
    } else {
        renderWithLibavcodec(movie, track, mediaTime, error);
    }
    if (error) {
        movie->status = error;
        movie->problemTrack = track;
    }
}

}  // namespace

extern "C" {

OSErr EnterMovies(void) { return setMoviesError(noErr); }
void ExitMovies(void) {}

OSErr NewMovieFromProperties(ItemCount inputPropertyCount, QTNewMoviePropertyElement* inputProperties,
    ItemCount outputPropertyCount, QTNewMoviePropertyElement* outputProperties, Movie* theMovie)
{
    if (!theMovie || (inputPropertyCount && !inputProperties))
        return setMoviesError(paramErr);
    *theMovie = nullptr;
    // Owned here until the very end, so an early return destroys the record and releases any
    // context already retained.
    auto movie = std::make_unique<MovieRecord>();
    std::string path;
    // Each property gets its own status, and one that is refused does not by itself fail the call.
    // What the call cannot do without is a path; if several locations are given, the last one
    // counts.
    for (ItemCount i = 0; i < inputPropertyCount; ++i)
        inputProperties[i].propStatus = takeProperty(inputProperties[i], path, *movie);
    if (path.empty())
        return setMoviesError(paramErr);
    if (OSErr error = readMovie(path, *movie))
        return setMoviesError(error);
    *theMovie = movie.release();
    return setMoviesError(noErr);
}

// Frees the tracks, media and sample descriptions too, so every Track and Media obtained from this
// movie is invalid afterwards. Null is harmless.
void DisposeMovie(Movie theMovie) { delete theMovie; }

void SetMoviePlayHints(Movie theMovie, long flags, long flagsMask)
{
    // Only the bits in the mask change: hints 0101 with flags 0010 and mask 0011 become 0110.
    if (theMovie)
        theMovie->playHints = (theMovie->playHints & ~flagsMask) | (flags & flagsMask);
}

TimeScale GetMovieTimeScale(Movie theMovie) { return theMovie ? theMovie->timeScale : 0; }

void SetMovieTimeScale(Movie theMovie, TimeScale timeScale)
{
    if (!theMovie || timeScale <= 0) {
        setMoviesError(paramErr);
        return;
    }
    // The current time is converted before the scale is replaced, so the movie stays at the same
    // instant: 300 at scale 600 becomes 15000 at scale 30000.
    theMovie->time = rescaleNearest(theMovie->time, theMovie->timeScale, timeScale);
    theMovie->timeScale = timeScale;
}

// The movie lasts as long as its longest track, in movie time units; without tracks it is 0.
TimeValue GetMovieDuration(Movie theMovie)
{
    if (!theMovie)
        return 0;
    TimeValue longest = 0;
    for (const auto& track : theMovie->tracks)
        longest = std::max(longest, GetTrackDuration(track.get()));
    return longest;
}

void GetMovieBox(Movie theMovie, Rect* boxRect)
{
    // With a null movie the caller's rectangle is left as it was.
    if (theMovie && boxRect)
        *boxRect = theMovie->box;
}

void GetMovieNaturalBoundsRect(Movie theMovie, Rect* naturalBounds) { GetMovieBox(theMovie, naturalBounds); }

long GetMovieTrackCount(Movie theMovie) { return theMovie ? static_cast<long>(theMovie->tracks.size()) : 0; }

// The pointer stays owned by the movie. An index of 0 or past the last track sets invalidTrack and
// gives null.
Track GetMovieIndTrack(Movie theMovie, long index)
{
    if (!theMovie || index < 1 || static_cast<size_t>(index) > theMovie->tracks.size()) {
        setMoviesError(invalidTrack);
        return nullptr;
    }
    return theMovie->tracks[index - 1].get();
}

Track GetMovieIndTrackType(Movie theMovie, long index, OSType trackType, long flags)
{
    if (!theMovie || index < 1) {
        setMoviesError(paramErr);
        return nullptr;
    }
    long seen = 0;
    for (const auto& track : theMovie->tracks) {
        // With the media type flag any type is compared directly; without it only video and sound
        // can match.
        bool match = (flags & movieTrackMediaType) ? track->media.mediaType == trackType
                                                   : (trackType == VideoMediaType && track->media.mediaType == VideoMediaType)
                || (trackType == SoundMediaType && track->media.mediaType == SoundMediaType);
        // The count goes up only for matching tracks, so index 2 for video in a movie of video,
        // sound, video finds the third track.
        if (match && ++seen == index)
            return track.get();
    }
    // Running out of matches is the normal end of a caller's loop, so it gives null with noErr,
    // unlike a bad index.
    setMoviesError(noErr);
    return nullptr;
}

TimeValue GetTrackDuration(Track theTrack)
{
    if (!theTrack)
        return 0;
    if (theTrack->segments) {  // built in memory: the length of its edits
        int64_t length = 0;
        for (const TrackSegment& segment : *theTrack->segments)
            length += segment.trackDuration;
        return clampTime(length);
    }
    // A track without an edit list plays its whole media, so the media's duration is converted to
    // movie units: 90000 at scale 30000 is 1800 at scale 600.
    return clampTime(rescaleNearest(theTrack->media.duration, theTrack->media.timeScale, theTrack->movie->timeScale));
}

void GetTrackDimensions(Track theTrack, Fixed* width, Fixed* height)
{
    if (width)
        *width = theTrack ? theTrack->width : 0;
    if (height)
        *height = theTrack ? theTrack->height : 0;
}

Media GetTrackMedia(Track theTrack) { return theTrack ? &theTrack->media : nullptr; }
Movie GetTrackMovie(Track theTrack) { return theTrack ? theTrack->movie : nullptr; }
long GetTrackID(Track theTrack) { return theTrack ? theTrack->trackId : 0; }
Boolean GetTrackEnabled(Track theTrack) { return theTrack && theTrack->enabled; }

TimeScale GetMediaTimeScale(Media theMedia) { return theMedia ? theMedia->timeScale : 0; }
// Clamped to 32 bits, whereas GetMediaDecodeDuration gives the full value.
TimeValue GetMediaDuration(Media theMedia) { return theMedia ? clampTime(theMedia->duration) : 0; }
TimeValue64 GetMediaDecodeDuration(Media theMedia) { return theMedia ? theMedia->duration : 0; }
long GetMediaSampleCount(Media theMedia) { return theMedia ? static_cast<long>(theMedia->samples.size()) : 0; }
long GetMediaSampleDescriptionCount(Media theMedia)
{
    return theMedia ? static_cast<long>(theMedia->descriptions.size()) : 0;
}
Track GetMediaTrack(Media theMedia) { return theMedia ? theMedia->track : nullptr; }

// Copies the description into the caller's handle, resizing it to fit; the media keeps its own. On
// failure the reason is left in the movie toolbox error.
void GetMediaSampleDescription(Media theMedia, long index, Handle descH)
{
    if (!theMedia || index < 1 || static_cast<size_t>(index) > theMedia->descriptions.size()) {
        setMoviesError(invalidSampleDescIndex);
        return;
    }
    if (!IsHandleValid(descH)) {
        setMoviesError(nilHandleErr);
        return;
    }
    Handle source = theMedia->descriptions[index - 1].get();
    Size size = GetHandleSize(source);
    SetHandleSize(descH, size);
    // Resizing can fail or move the block, so the error is checked first and the handle is
    // dereferenced only afterwards, in the copy.
    if (MemError()) {
        setMoviesError(MemError());
        return;
    }
    memcpy(*descH, *source, static_cast<size_t>(size));
    setMoviesError(noErr);
}

void GetMediaHandlerDescription(Media theMedia, OSType* mediaType, Str255 creatorName, OSType* creatorManufacturer)
{
    if (mediaType)
        *mediaType = theMedia ? theMedia->mediaType : 0;
    if (creatorName)
        creatorName[0] = 0;
    if (creatorManufacturer)
        *creatorManufacturer = 0;
}

void SampleNumToMediaDisplayTime(Media theMedia, long logicalSampleNum, TimeValue64* sampleDisplayTime,
    TimeValue64* sampleDisplayDuration)
{
    // Sample numbers follow decode order from 1, so with reordered frames the display times need
    // not rise with the number.
    bool valid = theMedia && logicalSampleNum >= 1 && static_cast<size_t>(logicalSampleNum) <= theMedia->samples.size();
    const Sample* sample = valid ? &theMedia->samples[logicalSampleNum - 1] : nullptr;
    // An invalid number gives time -1 and duration 0 as well as the error, and
    // SampleNumToMediaTime passes these on.
    if (sampleDisplayTime)
        *sampleDisplayTime = sample ? sample->displayTime : -1;
    if (sampleDisplayDuration)
        *sampleDisplayDuration = sample ? sample->duration : 0;
    setMoviesError(valid ? noErr : invalidSampleNum);
}

void SampleNumToMediaTime(Media theMedia, long logicalSampleNum, TimeValue* sampleTime, TimeValue* sampleDuration)
{
    TimeValue64 time = 0, duration = 0;
    SampleNumToMediaDisplayTime(theMedia, logicalSampleNum, &time, &duration);
    if (sampleTime)
        *sampleTime = clampTime(time);
    if (sampleDuration)
        *sampleDuration = clampTime(duration);
}

void MediaTimeToSampleNum(Media theMedia, TimeValue time, long* sampleNum, TimeValue* sampleTime, TimeValue* sampleDuration)
{
    // The valid range is from 0 up to but not including the duration: with a duration of 3000,
    // 2999 finds a sample and 3000 fails. On failure the sample number is 0 and the other outputs
    // are untouched.
    if (!theMedia || theMedia->samples.empty() || time < 0 || time >= theMedia->duration) {
        if (sampleNum)
            *sampleNum = 0;
        setMoviesError(theMedia ? paramErr : invalidMedia);
        return;
    }
    const auto& samples = theMedia->samples;
    // The lookup gives an index from 0, while callers count from 1.
    long index = static_cast<long>(sampleIndexAt(samples, time)) + 1;
    if (sampleNum)
        *sampleNum = index;
    if (sampleTime)
        *sampleTime = clampTime(samples[index - 1].displayTime);
    if (sampleDuration)
        *sampleDuration = clampTime(samples[index - 1].duration);
    setMoviesError(noErr);
}

OSErr QTGetTrackPropertyInfo(Track inTrack, QTPropertyClass inPropClass, QTPropertyID inPropID,
    QTPropertyValueType* outPropType, ByteCount* outPropValueSize, UInt32* outPropertyFlags)
{
    if (!inTrack)
        return invalidTrack;
    if (inPropClass != kQTPropertyClass_Visual || inTrack->media.mediaType != VideoMediaType)
        return kQTPropertyNotSupportedErr;
    if (outPropType)
        *outPropType = 'fixp';
    if (outPropValueSize)
        *outPropValueSize = 2 * sizeof(Fixed);
    if (outPropertyFlags)
        *outPropertyFlags = 1;  // readable
    return noErr;
}

OSErr QTGetTrackProperty(Track inTrack, QTPropertyClass inPropClass, QTPropertyID inPropID, ByteCount inPropValueSize,
    QTPropertyValuePtr outPropValueAddress, ByteCount* outPropValueSizeUsed)
{
    if (!inTrack)
        return invalidTrack;
    if (inPropClass != kQTPropertyClass_Visual || inTrack->media.mediaType != VideoMediaType)
        return kQTPropertyNotSupportedErr;
    // The value is a pair of Fixed numbers, width then height, so a smaller buffer is refused
    // before anything is written.
    if (inPropValueSize < 2 * sizeof(Fixed) || !outPropValueAddress)
        return kQTPropertyBadValueSizeErr;
    auto desc = reinterpret_cast<ImageDescriptionHandle>(inTrack->media.descriptions.front().get());
    Fixed size[2];
    switch (inPropID) {
    case kQTVisualPropertyID_CleanApertureDimensions:
        // A track without a clean aperture of its own answers with the encoded size from its
        // description.
        if (inTrack->cleanAperture) {
            size[0] = inTrack->cleanAperture->first;
            size[1] = inTrack->cleanAperture->second;
            break;
        }
        [[fallthrough]];
    case kQTVisualPropertyID_EncodedPixelsDimensions:
        // The description holds whole pixels, and Fixed has 16 fraction bits: 720 becomes
        // 0x02D00000.
        size[0] = Long2Fix((**desc).width);
        size[1] = Long2Fix((**desc).height);
        break;
    case kQTVisualPropertyID_ProductionApertureDimensions:
        size[0] = inTrack->width;
        size[1] = inTrack->height;
        break;
    default: return kQTPropertyNotSupportedErr;
    }
    memcpy(outPropValueAddress, size, sizeof size);
    if (outPropValueSizeUsed)
        *outPropValueSizeUsed = sizeof size;
    return noErr;
}

OSStatus SetMovieVisualContext(Movie theMovie, QTVisualContextRef visualContext)
{
    if (!theMovie)
        return invalidMovie;
    std::lock_guard<std::mutex> guard(theMovie->lock);
    // Retained before the old one is released, because both may be the same context and the movie
    // may hold its last reference.
    QTVisualContextRetain(visualContext);
    QTVisualContextRelease(theMovie->visualContext);
    theMovie->visualContext = visualContext;
    theMovie->renderPending = true;
    return noErr;
}

OSStatus GetMovieVisualContext(Movie theMovie, QTVisualContextRef* visualContext)
{
    if (!theMovie || !visualContext)
        return paramErr;
    *visualContext = theMovie->visualContext;
    return noErr;
}

// A movie without a graphics world, or a null movie, gives null for both.
void GetMovieGWorld(Movie theMovie, CGrafPtr* port, GDHandle* gdh)
{
    if (port)
        *port = theMovie ? theMovie->gworld : nullptr;
    if (gdh)
        *gdh = theMovie ? theMovie->device : nullptr;
}

void SetMovieGWorld(Movie theMovie, CGrafPtr port, GDHandle gdh)
{
    if (!theMovie)
        return;
    std::lock_guard<std::mutex> guard(theMovie->lock);
    // Both are stored without taking ownership, so the caller must keep them alive while the movie
    // can still draw into them.
    theMovie->gworld = port;
    theMovie->device = gdh;
    theMovie->renderPending = true;
}

void MoviesTask(Movie theMovie, long maxMilliSecToUse)
{
    if (!theMovie)
        return;
    std::lock_guard<std::mutex> guard(theMovie->lock);
    // Repeated calls cost little: a frame is decoded only after something marked it as needed.
    if (!theMovie->renderPending)
        return;
    // Cleared before rendering, so a frame that fails is not tried again on each call, but only
    // after a new time, a new target or UpdateMovie.
    theMovie->renderPending = false;
    render(theMovie);
}

ComponentResult GetMovieStatus(Movie theMovie, Track* firstProblemTrack)
{
    if (firstProblemTrack)
        *firstProblemTrack = theMovie ? theMovie->problemTrack : nullptr;
    // Reports the outcome of the last render; the track is null unless that render failed.
    return theMovie ? theMovie->status : invalidMovie;
}

OSErr UpdateMovie(Movie theMovie)
{
    if (!theMovie)
        return setMoviesError(invalidMovie);
    std::lock_guard<std::mutex> guard(theMovie->lock);
    // Forces the frame to be drawn again although neither the time nor the target has changed.
    theMovie->renderPending = true;
    return setMoviesError(noErr);
}

void SetMovieTimeValue(Movie theMovie, TimeValue newtime)
{
    if (!theMovie)
        return;
    std::lock_guard<std::mutex> guard(theMovie->lock);
    // Setting the same time again asks for no new render, but leaves one that is already pending
    // in place.
    if (theMovie->time != newtime)
        theMovie->renderPending = true;
    theMovie->time = newtime;
}

TimeValue GetMovieTime(Movie theMovie, TimeRecord* currentTime)
{
    if (!theMovie)
        return 0;
    if (currentTime) {
        // The 64-bit time is split into halves: 4294967896 gives hi 1 and lo 600, while the
        // returned value is clamped to 2147483647.
        currentTime->value.hi = static_cast<int32_t>(theMovie->time >> 32);
        currentTime->value.lo = static_cast<uint32_t>(theMovie->time);
        currentTime->scale = theMovie->timeScale;
        currentTime->base = nullptr;
    }
    return clampTime(theMovie->time);
}

}  // extern "C"
