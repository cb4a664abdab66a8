// Sample runs and descriptions of media built in memory, checked before they are kept.
#include "MediaSamples.h"

#include <cstring>

using namespace QuickTimeLayer;

// Keeps sample descriptions and sample runs in a media record. descriptionIndexFor returns the
// 1-based index of a description, copying it in when no equal one is kept, or 0 with the reason in
// error. appendSamples accepts a run only if its index names a kept description, so the
// description has to come first. media.duration is both the total so far and the decode time of
// the next run.
long QuickTimeLayer::descriptionIndexFor(MediaRecord& media, SampleDescriptionHandle description, OSErr& error)
{
    auto handle = reinterpret_cast<Handle>(description);
    error = badImageDescription;
    if (!IsHandleValid(handle))
        return 0;
    Size size = GetHandleSize(handle);
    if (size < static_cast<Size>(sizeof(SampleDescription))
        || (**description).descSize < static_cast<int32_t>(sizeof(SampleDescription))
        || (**description).descSize > size)
        return 0;
    // Only descSize bytes are compared and copied, so spare bytes at the end of the handle do not
    // make a description different.
    size = (**description).descSize;
    error = noErr;
    for (size_t i = 0; i < media.descriptions.size(); ++i) {
        Handle kept = media.descriptions[i].get();
        if (GetHandleSize(kept) == size && memcmp(*kept, *handle, static_cast<size_t>(size)) == 0)
            return static_cast<long>(i + 1);
    }
    Handle copy = nullptr;
    if ((error = PtrToHand(*handle, &copy, size)))
        return 0;
    media.descriptions.emplace_back(copy);
    return static_cast<long>(media.descriptions.size());
}

OSErr QuickTimeLayer::appendSamples(MediaRecord& media, const SampleRun& run, int64_t* decodeTime)
{
    // count is tested first because the remainder and the division need it above zero. The size
    // must split evenly over the samples, and dividing the time left by count checks the total
    // duration without overflowing.
    if (run.count <= 0 || run.offset < 0 || run.size < 0 || run.durationPerSample < 0 || run.size % run.count != 0
        || run.durationPerSample > (INT64_MAX - media.duration) / run.count)
        return paramErr;
    if (run.descriptionIndex < 1 || static_cast<size_t>(run.descriptionIndex) > media.descriptions.size())
        return invalidSampleDescIndex;
    Sample sample;
    sample.decodeTime = media.duration;
    sample.displayTime = media.duration + run.displayOffset;
    sample.duration = run.durationPerSample * run.count;
    sample.size = run.size;
    sample.key = !(run.flags & mediaSampleNotSync);
    sample.offset = run.offset;
    sample.descriptionIndex = run.descriptionIndex;
    // One entry stands for the whole run: 3 samples of 100 are kept as count 3 and duration 300.
    sample.count = run.count;
    media.samples.push_back(sample);
    media.duration += sample.duration;
    if (decodeTime)
        *decodeTime = sample.decodeTime;
    return noErr;
}
