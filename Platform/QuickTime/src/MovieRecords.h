// What a movie, its tracks and their media hold once read from a file.
#pragma once

#include <QuickTime/Movies.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace QuickTimeLayer {

class VideoRenderer;
class SequenceRenderer;

struct Sample {
    int64_t streamTime = 0;    // the decode time as the file has it, in FFmpeg's units
    int64_t decodeTime = 0;    // media time units, from 0
    int64_t displayTime = 0;   // media time units, from 0
    int64_t duration = 0;
    int64_t size = 0;
    bool key = false;
    // Built in memory: where the bytes lie in the media's data file, their description, and how many samples of
    // equal size and duration they hold (a chunk of sound frames is one entry).
    int64_t offset = 0;
    long descriptionIndex = 1;
    int64_t count = 1;
};

// A track's edit: media time [mediaTime, mediaTime + mediaDuration) played over trackDuration movie units.
struct TrackSegment {
    int64_t trackDuration = 0;
    int64_t mediaTime = 0;
    int64_t mediaDuration = 0;
    Fixed rate = 0x10000;
};

// An owned handle (a sample description).
struct HandleDeleter {
    void operator()(Handle h) const;
};
using OwnedHandle = std::unique_ptr<std::remove_pointer_t<Handle>, HandleDeleter>;

}  // namespace QuickTimeLayer

struct MediaRecord {
    TrackRecord* track = nullptr;
    OSType mediaType = 0;
    TimeScale timeScale = 0;
    int64_t duration = 0;
    int streamIndex = -1;
    int64_t startPts = 0;  // the stream's first presentation time, which is media time 0
    std::vector<QuickTimeLayer::Sample> samples;         // in decode order
    size_t intactSamples = SIZE_MAX;                     // read from a file: those before the first whose bytes
                                                         // lie past the file's end (a file cut short)
    std::vector<size_t> displayOrder;                    // sample indexes by display time
    std::vector<QuickTimeLayer::OwnedHandle> descriptions;  // index 1 is descriptions[0]
    uint32_t channels = 0;                               // sound: channels of its stream
    std::string dataPath;                                // built in memory: the file its data lies in
};

struct TrackRecord {
    Movie movie = nullptr;
    long trackId = 0;
    Fixed width = 0;
    Fixed height = 0;
    std::optional<std::pair<Fixed, Fixed>> cleanAperture;
    MediaRecord media;
    // Built in memory: its edits, the tracks it refers to (type, track ID), volume, enabled, apertures.
    std::optional<std::vector<QuickTimeLayer::TrackSegment>> segments;
    std::vector<std::pair<OSType, long>> references;
    int16_t volume = 0;
    bool enabled = true;
    std::optional<std::pair<Fixed, Fixed>> productionAperture;
    std::optional<std::pair<Fixed, Fixed>> encodedDimensions;
};

struct MovieRecord {
    std::mutex lock;  // the render state: the reader's thread and a scrubbing caller both task the movie
    std::string path;
    TimeScale timeScale = 600;
    std::vector<std::unique_ptr<TrackRecord>> tracks;
    Rect box{};
    long playHints = 0;
    QTVisualContextRef visualContext = nullptr;
    QTAudioContextRef audioContext = nullptr;
    CGrafPtr gworld = nullptr;
    GDHandle device = nullptr;
    TimeValue64 time = 0;  // movie time units
    bool renderPending = true;
    ComponentResult status = noErr;
    Track problemTrack = nullptr;
    std::unique_ptr<QuickTimeLayer::VideoRenderer> renderer;
    std::unique_ptr<QuickTimeLayer::SequenceRenderer> sequenceRenderer;  // through an installed decompressor

    MovieRecord();
    ~MovieRecord();
};

namespace QuickTimeLayer {

// Reads the file's tracks; an error code (couldNotResolveDataRef, invalidMovie) when it is no movie.
OSErr readMovie(const std::string& path, MovieRecord& movie);
// Sets this thread's movie toolbox error and returns it.
OSErr setMoviesError(OSErr error);
extern thread_local OSErr t_moviesError;

}  // namespace QuickTimeLayer
