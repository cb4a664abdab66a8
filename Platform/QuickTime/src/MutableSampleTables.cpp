// Mutable sample tables: sample references gathered in a media of the table's own, then added to a real one.
#include "MediaSamples.h"
#include "SampleTableRecord.h"

#include <new>

using namespace QuickTimeLayer;

namespace {

// Builds sample tables whose entries live in a media record owned by the table, so appendSamples
// and descriptionIndexFor fill a table just as they fill a real media. Descriptions come first,
// since each run of references names one by the ID handed out for it; AddSampleTableToMedia then
// translates those IDs and copies the chosen entries over. Calls that change a table go through
// its owned media and refuse a table without one, while reading goes through media, first and
// count.
MediaRecord* ownMedia(QTMutableSampleTableRef table) { return table ? table->owned.get() : nullptr; }

}  // namespace

extern "C" {

OSStatus QTSampleTableCreateMutable(CFAllocatorRef, TimeScale timescale, void*, QTMutableSampleTableRef* newSampleTable)
{
    if (!newSampleTable || timescale <= 0)
        return paramErr;
    *newSampleTable = nullptr;
    auto* table = new (std::nothrow) QTSampleTableRecord;
    if (!table)
        return memFullErr;
    // A failed allocation gives null here instead of throwing, so the half-made table is deleted
    // before memFullErr is returned.
    table->owned.reset(new (std::nothrow) MediaRecord);
    if (!table->owned) {
        delete table;
        return memFullErr;
    }
    table->owned->timeScale = timescale;
    table->owned->mediaType = 'mtbl';  // any type: the samples take the media's when added to one
    // Readers follow this plain pointer, which stays valid just as long as the table owns the
    // record.
    table->media = table->owned.get();
    *newSampleTable = table;
    return noErr;
}

OSStatus QTSampleTableAddSampleDescription(QTMutableSampleTableRef sampleTable, SampleDescriptionHandle description,
    long, QTSampleDescriptionID* sampleDescriptionIDOut)
{
    MediaRecord* media = ownMedia(sampleTable);
    if (!media || !sampleDescriptionIDOut)
        return paramErr;
    OSErr error;
    long index = descriptionIndexFor(*media, description, error);
    // The ID is the description's index in the table's own media, counted from 1; it is written
    // only on success.
    if (!error)
        *sampleDescriptionIDOut = static_cast<QTSampleDescriptionID>(index);
    return error;
}

OSStatus QTSampleTableAddSampleReferences(QTMutableSampleTableRef sampleTable, SInt64 dataOffset, ByteCount dataSize,
    TimeValue64 decodeDurationPerSample, TimeValue64 displayOffset, SInt64 numberOfSamples,
    MediaSampleFlags sampleFlags, QTSampleDescriptionID sampleDescriptionID, SInt64* newSampleNumOut)
{
    MediaRecord* media = ownMedia(sampleTable);
    // ByteCount is unsigned and the run's size is signed, so a larger value would turn negative in
    // the cast below.
    if (!media || dataSize > INT64_MAX)
        return paramErr;
    SampleRun run{dataOffset, static_cast<int64_t>(dataSize), decodeDurationPerSample, displayOffset, numberOfSamples,
        sampleFlags, sampleDescriptionID};
    if (OSErr error = appendSamples(*media, run, nullptr))
        return error;
    // The number handed back is the new entry count, so it names the last entry, not the first one
    // added.
    sampleTable->count = media->samples.size();
    if (newSampleNumOut)
        *newSampleNumOut = static_cast<SInt64>(sampleTable->count);
    return noErr;
}

SInt64 QTSampleTableGetDataOffset(QTSampleTableRef sampleTable, SInt64 sampleNum)
{
    if (!sampleTable || sampleNum < 1 || static_cast<uint64_t>(sampleNum) > sampleTable->count)
        return 0;
    // Sample numbers start at 1 within the table's own range: with first at 10, sample 1 is
    // element 10 of the media.
    return sampleTable->media->samples[sampleTable->first + static_cast<size_t>(sampleNum) - 1].offset;
}

// The table's entries from startSampleNum on (numberOfSamples of them, -1: all), with their descriptions.
OSErr AddSampleTableToMedia(Media theMedia, QTSampleTableRef sampleTable, SInt64 startSampleNum, SInt64 numberOfSamples,
    TimeValue64* sampleDecodeTimeOut)
{
    if (!theMedia || !theMedia->mediaType)
        return setMoviesError(invalidMedia);
    if (!sampleTable || startSampleNum < 1 || numberOfSamples < -1)
        return setMoviesError(paramErr);
    // With 10 entries and a start of 4, 7 are available. A start of 11 leaves 0, so -1 then adds
    // nothing and succeeds; a start of 12 gives -1 and is refused below.
    SInt64 available = static_cast<SInt64>(sampleTable->count) - startSampleNum + 1;
    SInt64 count = numberOfSamples < 0 ? available : numberOfSamples;
    if (count > available || count < 0)
        return setMoviesError(invalidSampleNum);
    const MediaRecord& source = *sampleTable->media;
    // Maps each description of the source to its index in the target media. This is done before
    // the first sample, so a description that fails leaves no samples added.
    std::vector<long> indexes(source.descriptions.size());
    for (size_t i = 0; i < indexes.size(); ++i) {
        OSErr error;
        indexes[i] = descriptionIndexFor(
            *theMedia, reinterpret_cast<SampleDescriptionHandle>(source.descriptions[i].get()), error);
        if (error)
            return setMoviesError(error);
    }
    for (SInt64 n = 0; n < count; ++n) {
        const Sample& sample = source.samples[sampleTable->first + static_cast<size_t>(startSampleNum + n) - 1];
        // An entry holds the duration of all its samples, while a run wants that of one: 3000 over
        // 3 samples becomes 1000.
        SampleRun run{sample.offset, sample.size, sample.duration / sample.count,
            sample.displayTime - sample.decodeTime, sample.count, sample.key ? 0u : uint32_t(mediaSampleNotSync),
            indexes[static_cast<size_t>(sample.descriptionIndex) - 1]};
        int64_t decodeTime = 0;
        if (OSErr error = appendSamples(*theMedia, run, &decodeTime))
            return setMoviesError(error);
        if (n == 0 && sampleDecodeTimeOut)
            *sampleDecodeTimeOut = decodeTime;
    }
    return setMoviesError(noErr);
}

}  // extern "C"
