// Sample tables: a window on a media's samples, with their times, sizes and descriptions.
#include "RecordReferences.h"
#include "SampleTableRecord.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace QuickTimeLayer;

namespace {

// Gives out a range of a media's samples as a reference-counted table, and answers questions about
// single samples by number. CopyMediaMutableSampleTable stores only the media, a first index and a
// count, so the samples are read from the media at each call and the media must outlive the table.
// Lookups by sample number go through this function, which maps the one-based number into the
// media, and an outside number or a null table gives zero. With first at 10, sample 1 is the
// media's samples[10].
const Sample* sampleOf(QTSampleTableRef table, SInt64 sampleNum)
{
    if (!table || sampleNum < 1 || static_cast<uint64_t>(sampleNum) > table->count)
        return nullptr;
    return &table->media->samples[table->first + static_cast<size_t>(sampleNum) - 1];
}

}  // namespace

extern "C" {

OSErr CopyMediaMutableSampleTable(Media media, TimeValue64 startDecodeTime, TimeValue64* sampleStartDecodeTime,
    SInt64 maxNumberOfSamples, TimeValue64 maxDecodeDuration, QTMutableSampleTableRef* sampleTableOut)
{
    if (!sampleTableOut || maxNumberOfSamples < 0 || maxDecodeDuration < 0 || startDecodeTime < 0)
        return setMoviesError(paramErr);
    *sampleTableOut = nullptr;
    if (!media)
        return setMoviesError(invalidMedia);
    const auto& samples = media->samples;
    // From the sample that holds the start time, as many as the limits allow (0: no limit).
    auto it = std::upper_bound(samples.begin(), samples.end(), startDecodeTime,
        [](TimeValue64 t, const Sample& s) { return t < s.decodeTime; });
    // The search finds the first sample that starts after the time, so the one before it holds the
    // time; the samples must be in decode order. With samples at 0, 100 and 200, time 150 finds
    // index 2 and gives 1. A time past the end gives the last sample.
    size_t first = it == samples.begin() ? 0 : static_cast<size_t>(it - samples.begin()) - 1;
    size_t count = 0;
    int64_t begin = first < samples.size() ? samples[first].decodeTime : 0;
    // A sample counts if it starts inside the duration, even if it ends outside. Starting at 100
    // with samples at 100, 200 and 300, a limit of 150 takes two.
    while (first + count < samples.size() && (maxNumberOfSamples == 0 || static_cast<SInt64>(count) < maxNumberOfSamples)
        && (maxDecodeDuration == 0 || samples[first + count].decodeTime - begin < maxDecodeDuration))
        ++count;
    auto* table = new (std::nothrow) QTSampleTableRecord;
    if (!table)
        return setMoviesError(memFullErr);
    table->media = media;
    table->first = first;
    table->count = count;
    // This may be earlier than the time asked for, as it is the start of the sample that holds it;
    // 0 for an empty media.
    if (sampleStartDecodeTime)
        *sampleStartDecodeTime = begin;
    *sampleTableOut = table;
    return setMoviesError(noErr);
}

QTSampleTableRef QTSampleTableRetain(QTSampleTableRef sampleTable)
{
    return retainRecord(sampleTable);
}

void QTSampleTableRelease(QTSampleTableRef sampleTable)
{
    if (releaseRecord(sampleTable))
        delete sampleTable;
}

SInt64 QTSampleTableGetNumberOfSamples(QTSampleTableRef sampleTable)
{
    return sampleTable ? static_cast<SInt64>(sampleTable->count) : 0;
}

// The unit of the durations and display offsets given by this table.
TimeScale QTSampleTableGetTimeScale(QTSampleTableRef sampleTable)
{
    return sampleTable ? sampleTable->media->timeScale : 0;
}

// Samples read from a file all refer to the first description (FFmpeg reads no other); built ones name theirs.
QTSampleDescriptionID QTSampleTableGetSampleDescriptionID(QTSampleTableRef sampleTable, SInt64 sampleNum)
{
    const Sample* sample = sampleOf(sampleTable, sampleNum);
    // The number counts from 1, as QTSampleTableCopySampleDescription expects it; 0 stands for no
    // description.
    return sample && !sampleTable->media->descriptions.empty() ? static_cast<QTSampleDescriptionID>(sample->descriptionIndex) : 0;
}

TimeValue64 QTSampleTableGetDecodeDuration(QTSampleTableRef sampleTable, SInt64 sampleNum)
{
    const Sample* sample = sampleOf(sampleTable, sampleNum);
    return sample ? sample->duration : 0;
}

TimeValue64 QTSampleTableGetDisplayOffset(QTSampleTableRef sampleTable, SInt64 sampleNum)
{
    const Sample* sample = sampleOf(sampleTable, sampleNum);
    // Negative when the sample is shown before its decode time; decoded at 100 and shown at 300
    // gives 200.
    return sample ? sample->displayTime - sample->decodeTime : 0;
}

ByteCount QTSampleTableGetDataSizePerSample(QTSampleTableRef sampleTable, SInt64 sampleNum)
{
    const Sample* sample = sampleOf(sampleTable, sampleNum);
    return sample ? static_cast<ByteCount>(sample->size) : 0;
}

OSStatus QTSampleTableCopySampleDescription(QTSampleTableRef sampleTable, QTSampleDescriptionID sampleDescriptionID,
    long* mediaSampleDescriptionIndexOut, Handle* descriptionOut)
{
    if (!sampleTable)
        return paramErr;
    const auto& descriptions = sampleTable->media->descriptions;
    if (sampleDescriptionID < 1 || static_cast<size_t>(sampleDescriptionID) > descriptions.size())
        return invalidSampleDescIndex;
    if (mediaSampleDescriptionIndexOut)
        *mediaSampleDescriptionIndexOut = sampleDescriptionID;
    if (descriptionOut) {
        *descriptionOut = descriptions[sampleDescriptionID - 1].get();
        // HandToHand puts a new copy in place of the media's own handle, so the caller owns and
        // disposes of what it receives.
        return HandToHand(descriptionOut);
    }
    return noErr;
}

}  // extern "C"
