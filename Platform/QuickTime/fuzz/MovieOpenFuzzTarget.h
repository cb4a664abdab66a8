// What the movie-open fuzzer drives, shared with the test that replays its corpus: a file opened as the programs open
// a movie (FFmpeg's demuxers, then the toolbox's tracks, descriptions, sample tables and timecode), its first frames
// rendered into a world of the movie's size, and its movie atom written back for the same file and read again.
#pragma once

#include "MovieAtoms.h"

#include <QuickTime/QuickTime.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace movie_open_fuzz {

constexpr long kMaxSamples = 64;  // sample-table entries read from each media
constexpr int kRenderedFrames = 3;
constexpr int kMaxRenderedPixels = 1920 * 1088;  // a bigger box is not rendered: a frame's time, not a fault

// Every extension an image description may carry, read as the readers of the programs read them.
inline void readImageDescription(ImageDescriptionHandle desc)
{
    static const QTPropertyID kExtensions[] = {'fiel', 'pasp', 'clap', 'nclc', 'gama'};
    char bytes[64];
    for (QTPropertyID id : kExtensions) {
        ByteCount size = 0;
        if (ICMImageDescriptionGetPropertyInfo(desc, kQTPropertyClass_ImageDescription, id, nullptr, &size, nullptr)
                == noErr
            && size <= sizeof bytes)
            ICMImageDescriptionGetProperty(desc, kQTPropertyClass_ImageDescription, id, size, bytes, nullptr);
    }
}

inline void readSoundDescription(SoundDescriptionHandle desc)
{
    AudioStreamBasicDescription format{};
    QTSoundDescriptionGetProperty(desc, kQTPropertyClass_SoundDescription,
        kQTSoundDescriptionPropertyID_AudioStreamBasicDescription, sizeof format, &format, nullptr);
    ByteCount size = 0;
    if (QTSoundDescriptionGetPropertyInfo(desc, kQTPropertyClass_SoundDescription,
            kQTSoundDescriptionPropertyID_ChannelLayout, nullptr, &size, nullptr)
            == noErr
        && size > 0 && size < 1 << 16) {
        std::string layout(size, '\0');
        QTSoundDescriptionGetProperty(desc, kQTPropertyClass_SoundDescription,
            kQTSoundDescriptionPropertyID_ChannelLayout, size, layout.data(), nullptr);
    }
}

// The first and last timecodes the description's definition gives for the media's samples.
inline void readTimeCode(Media media, TimeCodeDescriptionHandle desc)
{
    if (GetHandleSize(reinterpret_cast<Handle>(desc)) < long(sizeof(TimeCodeDescription)))
        return;
    TimeCodeDef definition = (**desc).timeCodeDef;
    for (long frame : {0L, GetMediaSampleCount(media) - 1}) {
        TimeCodeRecord record{};
        long back = 0;
        if (TCFrameNumberToTimeCode(GetMediaHandler(media), frame, &definition, &record) == noErr)
            TCTimeCodeToFrameNumber(GetMediaHandler(media), &definition, &record, &back);
    }
}

inline void readDescriptions(Media media, OSType type)
{
    long count = GetMediaSampleDescriptionCount(media);
    for (long index = 1; index <= count && index <= 8; ++index) {
        Handle desc = NewHandle(0);
        GetMediaSampleDescription(media, index, desc);
        if (GetMoviesError() == noErr && GetHandleSize(desc) > 0) {
            if (type == VideoMediaType)
                readImageDescription(reinterpret_cast<ImageDescriptionHandle>(desc));
            else if (type == SoundMediaType)
                readSoundDescription(reinterpret_cast<SoundDescriptionHandle>(desc));
            else if (type == TimeCodeMediaType)
                readTimeCode(media, reinterpret_cast<TimeCodeDescriptionHandle>(desc));
        }
        DisposeHandle(desc);
    }
}

// The first samples' table as the video and audio readers take it, and their times both ways.
inline void readSampleTable(Media media)
{
    long samples = GetMediaSampleCount(media);
    for (long n : {1L, samples / 2, samples, samples + 1}) {
        TimeValue64 time = 0, duration = 0;
        SampleNumToMediaDisplayTime(media, n, &time, &duration);
        long back = 0;
        TimeValue sampleTime = 0, sampleDuration = 0;
        MediaTimeToSampleNum(media, TimeValue(time), &back, &sampleTime, &sampleDuration);
    }
    TimeValue64 end = 0;
    SampleNumToMediaDisplayTime(media, kMaxSamples, &end, nullptr);
    QTMutableSampleTableRef table = nullptr;
    if (CopyMediaMutableSampleTable(media, 0, nullptr, 0, end > 0 ? end : 1, &table) != noErr)
        return;
    SInt64 count = QTSampleTableGetNumberOfSamples(table);
    for (SInt64 n = 1; n <= count && n <= kMaxSamples; ++n) {
        QTSampleTableGetDecodeDuration(table, n);
        QTSampleTableGetDisplayOffset(table, n);
        QTSampleTableGetDataSizePerSample(table, n);
        QTSampleTableGetDataOffset(table, n);
        long index = 0;
        QTSampleTableCopySampleDescription(table, QTSampleTableGetSampleDescriptionID(table, n), &index, nullptr);
    }
    QTSampleTableRelease(table);
}

inline void readTracks(Movie movie)
{
    long tracks = GetMovieTrackCount(movie);
    for (long index = 1; index <= tracks && index <= 16; ++index) {
        Track track = GetMovieIndTrack(movie, index);
        Media media = GetTrackMedia(track);
        if (!media)
            continue;
        Fixed width = 0, height = 0;
        GetTrackDimensions(track, &width, &height);
        OSType type = 0;
        GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        GetMediaTimeScale(media);
        GetMediaDuration(media);
        GetMediaDecodeDuration(media);
        readDescriptions(media, type);
        readSampleTable(media);
    }
}

// The first frames into a '2vuy' world of the movie's box, as the player draws them.
inline void render(Movie movie)
{
    Rect box{};
    GetMovieBox(movie, &box);
    int width = box.right - box.left, height = box.bottom - box.top;
    if (width <= 0 || height <= 0 || width * height > kMaxRenderedPixels)
        return;
    GWorldPtr world = nullptr;
    if (QTNewGWorld(&world, '2vuy', &box, nullptr, nullptr, 0) != noErr)
        return;
    SetMovieGWorld(movie, world, nullptr);
    TimeValue duration = GetMovieDuration(movie);
    for (int frame = 0; frame < kRenderedFrames; ++frame) {
        SetMovieTimeValue(movie, TimeValue(int64_t(duration) * frame / kRenderedFrames));
        MoviesTask(movie, 0);
        GetMovieStatus(movie, nullptr);
    }
    SetMovieGWorld(movie, nullptr, nullptr);
    DisposeGWorld(world);
}

// The movie atom as the writer puts it after the media data of the same file, then read back.
inline void writeBack(Movie movie, CFStringRef location)
{
    Handle dataRef = nullptr;
    OSType dataRefType = 0;
    if (QTNewDataReferenceFromFullPathCFString(location, kQTPOSIXPathStyle, 0, &dataRef, &dataRefType) != noErr)
        return;
    Handle atom = NewHandle(0);
    if (PutMovieForDataRefIntoHandle(movie, dataRef, dataRefType, atom) == noErr)
        QuickTimeLayer::parseMovieAtom(reinterpret_cast<const uint8_t*>(*atom), size_t(GetHandleSize(atom)));
    DisposeHandle(atom);
    DisposeHandle(dataRef);
}

// Opens the movie file at `path` and goes through it; the file holds the fuzzer's input.
inline void run(const std::string& path)
{
    CFStringRef location = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
    QTNewMoviePropertyElement property{kQTPropertyClass_DataLocation, kQTDataLocationPropertyID_CFStringPosixPath,
        sizeof location, &location, 0};
    Movie movie = nullptr;
    if (NewMovieFromProperties(1, &property, 0, nullptr, &movie) == noErr && movie) {
        readTracks(movie);
        render(movie);
        writeBack(movie, location);
        DisposeMovie(movie);
    }
    CFRelease(location);
}

}  // namespace movie_open_fuzz
