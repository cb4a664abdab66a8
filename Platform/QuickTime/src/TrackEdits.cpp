// A built track's edits: media inserted at a movie time, and segments of the track deleted.
#include "MovieRecords.h"
#include "TimeScales.h"

#include <QuickTime/MovieCreation.h>

using namespace QuickTimeLayer;

namespace {

// Edits a track as an ordered list of segments laid end to end: a segment's start is not stored
// but is the sum of the durations before it. Both edits check their range against that total, then
// use splitAt to put a segment boundary at each movie time they need, so that they insert or erase
// whole segments only. Later segments move by themselves when the list changes.
int64_t trackLength(const std::vector<TrackSegment>& segments)
{
    int64_t length = 0;
    for (const TrackSegment& segment : segments)
        length += segment.trackDuration;
    return length;
}

// Splits the segment that spans the movie time so that a segment starts there; the index of that segment.
size_t splitAt(std::vector<TrackSegment>& segments, int64_t time)
{
    int64_t start = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        TrackSegment& segment = segments[i];
        if (time == start)
            return i;
        if (time < start + segment.trackDuration) {
            TrackSegment tail = segment;
            int64_t head = time - start;
            // The media is shared out in proportion to the track time. Splitting 600 track units
            // over 1000 media units at 150 gives the head 250 and the tail 750, starting 250 later
            // in the media.
            int64_t headMedia = segment.mediaTime < 0 ? 0 : rescaleNearest(segment.mediaDuration, segment.trackDuration, head);
            segment.trackDuration = head;
            segment.mediaDuration = headMedia;
            tail.trackDuration -= head;
            tail.mediaDuration -= headMedia;
            if (tail.mediaTime >= 0)
                tail.mediaTime += headMedia;
            segments.insert(segments.begin() + static_cast<long>(i) + 1, tail);
            return i + 1;
        }
        start += segment.trackDuration;
    }
    return segments.size();
}

}  // namespace

extern "C" {

OSErr InsertMediaIntoTrack(
    Track theTrack, TimeValue trackStart, TimeValue mediaTime, TimeValue mediaDuration, Fixed mediaRate)
{
    if (!theTrack || !theTrack->segments)
        return setMoviesError(invalidTrack);
    const MediaRecord& media = theTrack->media;
    auto& segments = *theTrack->segments;
    int64_t length = trackLength(segments);
    if (!media.mediaType || mediaRate <= 0 || mediaDuration < 0 || mediaTime < -1 || trackStart < -1
        || trackStart > length || (mediaTime >= 0 && int64_t(mediaTime) + mediaDuration > media.duration))
        return setMoviesError(paramErr);
    TrackSegment segment;
    segment.mediaTime = mediaTime;
    segment.mediaDuration = mediaDuration;
    segment.rate = mediaRate;
    // Converts to the movie's scale first, then divides by the 16.16 rate: 3000 units at media
    // scale 3000 are 600 at movie scale 600, and at rate 0x20000 they take 300.
    segment.trackDuration
        = rescaleNearest(rescaleNearest(mediaDuration, media.timeScale, theTrack->movie->timeScale), mediaRate, 0x10000);
    size_t at = splitAt(segments, trackStart < 0 ? length : trackStart);
    if (segment.trackDuration > 0)
        segments.insert(segments.begin() + static_cast<long>(at), segment);
    return setMoviesError(noErr);
}

OSErr DeleteTrackSegment(Track theTrack, TimeValue startTime, TimeValue duration)
{
    if (!theTrack || !theTrack->segments)
        return setMoviesError(invalidTrack);
    auto& segments = *theTrack->segments;
    if (startTime < 0 || duration < 0 || int64_t(startTime) + duration > trackLength(segments))
        return setMoviesError(paramErr);
    // The start is split first: a split adds a segment, so doing it second would shift the index
    // already found for the end.
    size_t first = splitAt(segments, startTime);
    size_t end = splitAt(segments, int64_t(startTime) + duration);
    segments.erase(segments.begin() + static_cast<long>(first), segments.begin() + static_cast<long>(end));
    return setMoviesError(noErr);
}

}  // extern "C"
