// The movie atom of a movie built in memory: header, and for each track its header, edits, references, apertures
// and media with sample tables whose chunks lie in the file the movie is put into.
#include "AtomWriter.h"
#include "DataReferences.h"
#include "MovieRecords.h"
#include "SampleDescriptionBytes.h"

#include <QuickTime/FixMath.h>

#include <algorithm>
#include <cstring>
#include <map>

using namespace QuickTimeLayer;

namespace {

constexpr uint32_t kTrackEnabled = 0x1, kTrackInMovie = 0x2, kTrackInPreview = 0x4;

// The headers written here have 32-bit durations. A longer value is pinned, so 5000000000 becomes
// 4294967295, and a negative one becomes 0.
uint32_t clamp32(int64_t value) { return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, UINT32_MAX)); }

// A track's length comes from its edits, not from its media: media that no segment shows adds
// nothing, and an empty list gives 0.
int64_t trackLength(const TrackRecord& track)
{
    int64_t length = 0;
    for (const TrackSegment& segment : *track.segments)
        length += segment.trackDuration;
    return length;
}

// The movie lasts as long as its longest track. The next track ID is one above the highest in use,
// or 1 when there are no tracks.
void writeMovieHeader(AtomWriter& out, const MovieRecord& movie)
{
    int64_t duration = 0;
    long nextTrackId = 1;
    for (const auto& track : movie.tracks) {
        duration = std::max(duration, trackLength(*track));
        nextTrackId = std::max(nextTrackId, track->trackId + 1);
    }
    out.begin('mvhd');
    out.versionAndFlags(0, 0);
    out.u32(0);  // creation and modification times
    out.u32(0);
    out.u32(static_cast<uint32_t>(movie.timeScale));
    out.u32(clamp32(duration));
    out.u32(0x10000);  // preferred rate
    out.u16(0x100);  // preferred volume
    out.zeros(10);
    out.identityMatrix();
    out.zeros(24);  // preview, poster, selection and current times
    out.u32(static_cast<uint32_t>(nextTrackId));
    out.end();
}

void writeTrackHeader(AtomWriter& out, const TrackRecord& track)
{
    out.begin('tkhd');
    // An enabled track gets flags 7 and a disabled one 6: being disabled does not take it out of
    // the movie or its preview.
    out.versionAndFlags(0, (track.enabled ? kTrackEnabled : 0) | kTrackInMovie | kTrackInPreview);
    out.u32(0);
    out.u32(0);
    out.u32(static_cast<uint32_t>(track.trackId));
    out.u32(0);
    out.u32(clamp32(trackLength(track)));
    out.zeros(8);
    out.u16(0);  // layer
    out.u16(0);  // alternate group
    out.u16(static_cast<uint16_t>(track.volume));
    out.u16(0);
    out.identityMatrix();
    out.u32(static_cast<uint32_t>(track.width));
    out.u32(static_cast<uint32_t>(track.height));
    out.end();
}

void writeEdits(AtomWriter& out, const TrackRecord& track)
{
    out.begin('edts');
    out.begin('elst');
    out.versionAndFlags(0, 0);
    out.u32(static_cast<uint32_t>(track.segments->size()));
    for (const TrackSegment& segment : *track.segments) {
        out.u32(clamp32(segment.trackDuration));
        // The lower limit is -1 rather than 0 because a media time of -1 marks an empty edit,
        // which must survive the clamp.
        out.u32(static_cast<uint32_t>(std::clamp<int64_t>(segment.mediaTime, -1, INT32_MAX)));
        out.u32(static_cast<uint32_t>(segment.rate));
    }
    out.end();
    out.end();
}

// A 'tref' holds one child atom per reference type, so the flat list is grouped first. IDs keep
// their order within a type, which keeps the indexes returned by AddTrackReference valid in the
// file.
void writeReferences(AtomWriter& out, const TrackRecord& track)
{
    std::map<OSType, std::vector<long>> byType;
    for (const auto& [type, id] : track.references)
        byType[type].push_back(id);
    // Without references the atom is left out rather than written empty.
    if (byType.empty())
        return;
    out.begin('tref');
    for (const auto& [type, ids] : byType) {
        out.begin(type);
        for (long id : ids)
            out.u32(static_cast<uint32_t>(id));
        out.end();
    }
    out.end();
}

void writeApertures(AtomWriter& out, const TrackRecord& track)
{
    // Pointers to the optionals let one loop write all three and skip those not set. Each value is
    // a 16.16 width and height.
    const std::pair<uint32_t, const std::optional<std::pair<Fixed, Fixed>>*> apertures[]
        = {{'clef', &track.cleanAperture}, {'prof', &track.productionAperture}, {'enof', &track.encodedDimensions}};
    if (!track.cleanAperture && !track.productionAperture && !track.encodedDimensions)
        return;
    out.begin('tapt');
    for (const auto& [type, value] : apertures)
        if (*value) {
            out.begin(type);
            out.versionAndFlags(0, 0);
            out.u32(static_cast<uint32_t>((*value)->first));
            out.u32(static_cast<uint32_t>((*value)->second));
            out.end();
        }
    out.end();
}

// Used twice per media: with 'mhlr' for the handler that interprets the samples, and with 'dhlr'
// for the one that fetches their data.
void writeHandler(AtomWriter& out, uint32_t componentType, uint32_t subType, const std::string& name)
{
    out.begin('hdlr');
    out.versionAndFlags(0, 0);
    out.u32(componentType);
    out.u32(subType);
    out.u32(0);  // manufacturer, flags and mask
    out.u32(0);
    out.u32(0);
    out.pascalString(name);
    out.end();
}

// The kind of header depends on the media type: video and sound have their own, and everything
// else gets the generic 'gmhd' with its 'gmin'.
void writeMediaHeader(AtomWriter& out, OSType mediaType)
{
    switch (mediaType) {
    case VideoMediaType:
        out.begin('vmhd');
        out.versionAndFlags(0, 1);
        out.zeros(8);  // graphics mode copy, opcolour
        out.end();
        break;
    case SoundMediaType:
        out.begin('smhd');
        out.versionAndFlags(0, 0);
        out.zeros(4);  // balance
        out.end();
        break;
    default:
        out.begin('gmhd');
        out.begin('gmin');
        out.versionAndFlags(0, 0);
        out.u16(0x40);  // graphics mode ditherCopy
        out.u16(0x8000);
        out.u16(0x8000);
        out.u16(0x8000);
        out.zeros(4);
        out.end();
        // Time code also needs its display settings, nested within the generic header, so this
        // block must come before the 'gmhd' is closed.
        if (mediaType == TimeCodeMediaType) {
            out.begin('tmcd');
            out.begin('tcmi');
            out.versionAndFlags(0, 0);
            out.zeros(6);  // font, face
            out.u16(12);  // size
            out.zeros(2);
            out.zeros(6);  // black text
            out.u16(0xFFFF);
            out.u16(0xFFFF);
            out.u16(0xFFFF);  // on white
            out.pascalString("");
            out.end();
            out.end();
        }
        out.end();
    }
}

// Writes a single data reference that points to the file holding the movie. That is why
// PutMovieForDataRefIntoHandle insists that the samples lie in that file.
void writeDataInformation(AtomWriter& out)
{
    out.begin('dinf');
    out.begin('dref');
    out.versionAndFlags(0, 0);
    out.u32(1);
    out.begin('alis');
    out.versionAndFlags(0, 1);  // the data lies in the movie's own file
    out.end();
    out.end();
    out.end();
}

// Runs of equal values, as 'stts' and 'ctts' write them.
template <typename Value>
void writeRuns(AtomWriter& out, uint32_t type, const std::vector<std::pair<uint32_t, Value>>& runs)
{
    out.begin(type);
    out.versionAndFlags(0, 0);
    out.u32(static_cast<uint32_t>(runs.size()));
    for (const auto& [count, value] : runs) {
        out.u32(count);
        out.u32(static_cast<uint32_t>(value));
    }
    out.end();
}

// Extends the last run when the value repeats, otherwise starts a new one: durations 1001, 1001,
// 1001, 1000 become (3, 1001), (1, 1000). A new run also starts when the joined count would no
// longer fit in 32 bits.
template <typename Value> void addRun(std::vector<std::pair<uint32_t, Value>>& runs, int64_t count, Value value)
{
    if (!runs.empty() && runs.back().second == value && runs.back().first + count <= UINT32_MAX)
        runs.back().first += static_cast<uint32_t>(count);
    else
        runs.emplace_back(static_cast<uint32_t>(count), value);
}

// Turns the media's entries, each a run of count equal samples, into the tables of 'stbl'. On an
// error it returns with atoms still open, so the writer's contents must then be dropped, as the
// callers do.
OSErr writeSampleTable(AtomWriter& out, const MediaRecord& media)
{
    out.begin('stbl');
    out.begin('stsd');
    out.versionAndFlags(0, 0);
    out.u32(static_cast<uint32_t>(media.descriptions.size()));
    for (const auto& description : media.descriptions) {
        std::vector<uint8_t> entry = sampleDescriptionFileBytes(media.mediaType, description.get());
        // An empty result means the description could not be converted; without its entry the
        // indexes in 'stsc' would point to the wrong one.
        if (entry.empty())
            return badImageDescription;
        out.bytes(entry.data(), entry.size());
    }
    out.end();

    // One pass collects everything first, because whether 'ctts' and 'stss' are needed at all, and
    // which form 'stsz' takes, is known only at the end.
    std::vector<std::pair<uint32_t, uint32_t>> durations;
    std::vector<std::pair<uint32_t, int32_t>> offsets;
    std::vector<uint32_t> syncSamples;
    bool allSync = true, anyOffset = false, sameSize = true;
    int64_t number = 0, sampleSize = -1;
    for (const Sample& sample : media.samples) {
        int64_t each = sample.size / sample.count;
        // An entry's duration covers its whole run: 4 samples lasting 4004 together are stored as
        // (4, 1001).
        addRun(durations, sample.count, static_cast<uint32_t>(sample.duration / sample.count));
        addRun(offsets, sample.count, static_cast<int32_t>(sample.displayTime - sample.decodeTime));
        anyOffset = anyOffset || sample.displayTime != sample.decodeTime;
        allSync = allSync && sample.key;
        // Sync samples are numbered from 1 across the whole media. A key sample, a run of two
        // others and another key sample give 1 and 4.
        for (int64_t i = 0; i < sample.count && sample.key; ++i)
            syncSamples.push_back(static_cast<uint32_t>(number + i + 1));
        sameSize = sameSize && (sampleSize < 0 || sampleSize == each);
        sampleSize = each;
        number += sample.count;
    }
    // Sample numbers and counts are 32-bit in these tables.
    if (number > UINT32_MAX)
        return paramErr;
    writeRuns(out, 'stts', durations);
    if (anyOffset)
        writeRuns(out, 'ctts', offsets);
    // A missing 'stss' means that every sample is a sync sample, so the table is written only when
    // some are not.
    if (!allSync) {
        out.begin('stss');
        out.versionAndFlags(0, 0);
        out.u32(static_cast<uint32_t>(syncSamples.size()));
        for (uint32_t n : syncSamples)
            out.u32(n);
        out.end();
    }

    // Each entry is a chunk of its own.
    out.begin('stsc');
    out.versionAndFlags(0, 0);
    // Holds first chunk, samples per chunk and description index. Chunks are numbered from 1, and
    // a row applies until the next row's first chunk, so only changes are stored: entries of 10,
    // 10 and 4 samples with description 1 give (1, 10, 1), (3, 4, 1).
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> chunkRuns;
    for (size_t i = 0; i < media.samples.size(); ++i) {
        const Sample& sample = media.samples[i];
        auto run = std::make_tuple(static_cast<uint32_t>(i + 1), static_cast<uint32_t>(sample.count),
            static_cast<uint32_t>(sample.descriptionIndex));
        if (chunkRuns.empty() || std::get<1>(chunkRuns.back()) != std::get<1>(run)
            || std::get<2>(chunkRuns.back()) != std::get<2>(run))
            chunkRuns.push_back(run);
    }
    out.u32(static_cast<uint32_t>(chunkRuns.size()));
    for (const auto& [first, count, description] : chunkRuns) {
        out.u32(first);
        out.u32(count);
        out.u32(description);
    }
    out.end();

    out.begin('stsz');
    out.versionAndFlags(0, 0);
    // A non-zero size here applies to all samples and replaces the table; 0 says that a size for
    // each sample follows. sampleSize is still -1 when the media has no samples.
    out.u32(sameSize && sampleSize >= 0 ? static_cast<uint32_t>(sampleSize) : 0);
    out.u32(static_cast<uint32_t>(number));
    if (!sameSize || sampleSize < 0)
        for (const Sample& sample : media.samples)
            for (int64_t i = 0; i < sample.count; ++i)
                out.u32(static_cast<uint32_t>(sample.size / sample.count));
    out.end();

    out.begin('co64');
    out.versionAndFlags(0, 0);
    out.u32(static_cast<uint32_t>(media.samples.size()));
    // One offset per entry, in the same order as the chunks numbered for 'stsc'. They count from
    // the start of the data file and are stored unchanged.
    for (const Sample& sample : media.samples)
        out.u64(static_cast<uint64_t>(sample.offset));
    out.end();
    out.end();
    return noErr;
}

const char* handlerName(OSType mediaType)
{
    switch (mediaType) {
    case VideoMediaType: return "Video Media Handler";
    case SoundMediaType: return "Sound Media Handler";
    case TimeCodeMediaType: return "Time Code Media Handler";
    default: return "Media Handler";
    }
}

OSErr writeMedia(AtomWriter& out, const MediaRecord& media)
{
    out.begin('mdia');
    out.begin('mdhd');
    out.versionAndFlags(0, 0);
    out.u32(0);
    out.u32(0);
    out.u32(static_cast<uint32_t>(media.timeScale));
    out.u32(clamp32(media.duration));
    out.u16(0);  // language
    out.u16(0);  // quality
    out.end();
    writeHandler(out, 'mhlr', media.mediaType, handlerName(media.mediaType));
    out.begin('minf');
    writeMediaHeader(out, media.mediaType);
    writeHandler(out, 'dhlr', AliasDataHandlerSubType, "Alias Data Handler");
    writeDataInformation(out);
    // The error is held back until 'minf' and 'mdia' are closed, then passed on for the caller to
    // give up the whole movie.
    OSErr error = writeSampleTable(out, media);
    out.end();
    out.end();
    return error;
}

}  // namespace

extern "C" {

// Builds the complete atom in memory and touches publicMovie only once that has succeeded, so a
// track that can't be written leaves the caller's handle as it was. dataRef names the file the
// movie is meant for.
OSErr PutMovieForDataRefIntoHandle(Movie theMovie, Handle dataRef, OSType dataRefType, Handle publicMovie)
{
    if (!theMovie)
        return setMoviesError(invalidMovie);
    if (!IsHandleValid(publicMovie))
        return setMoviesError(nilHandleErr);
    std::string path = dataReferencePath(dataRef, dataRefType);
    if (path.empty())
        return setMoviesError(invalidDataRef);
    AtomWriter out;
    out.begin('moov');
    writeMovieHeader(out, *theMovie);
    for (const auto& track : theMovie->tracks) {
        if (!track->segments)
            return setMoviesError(invalidTrack);  // read from a file: its samples lie elsewhere
        // A track that was never given a media is left out of the result.
        if (!track->media.mediaType)
            continue;
        // The data reference written can only mean the movie's own file, so samples elsewhere
        // would be looked up in the wrong place. A media without samples has no offsets and may
        // pass.
        if (track->media.dataPath != path && !track->media.samples.empty())
            return setMoviesError(invalidDataRef);
        out.begin('trak');
        writeTrackHeader(out, *track);
        writeApertures(out, *track);
        writeEdits(out, *track);
        writeReferences(out, *track);
        if (OSErr error = writeMedia(out, track->media))
            return setMoviesError(error);
        out.end();
    }
    out.end();
    const std::vector<uint8_t>& bytes = out.data();
    // Resizing can move the handle's block, so *publicMovie is read only afterwards. SetHandleSize
    // returns nothing; MemError tells whether it worked.
    SetHandleSize(publicMovie, static_cast<Size>(bytes.size()));
    if (OSErr error = MemError())
        return setMoviesError(error);
    memcpy(*publicMovie, bytes.data(), bytes.size());
    return setMoviesError(noErr);
}

}  // extern "C"
