// Samples added to a media built in memory (or to a mutable sample table's own media).
#pragma once

#include "MovieRecords.h"

#include <QuickTime/MovieCreation.h>

namespace QuickTimeLayer {

// count samples of size / count bytes each, lying at offset in the media's data file.
struct SampleRun {
    int64_t offset = 0;
    int64_t size = 0;
    int64_t durationPerSample = 0;
    int64_t displayOffset = 0;
    int64_t count = 0;
    MediaSampleFlags flags = 0;
    long descriptionIndex = 0;
};

// The index of a description equal to this one in the media, adding a copy when there is none; 0 and an error
// when the handle holds no sample description.
long descriptionIndexFor(MediaRecord& media, SampleDescriptionHandle description, OSErr& error);
// Appends the run at the media's end; its decode time goes to decodeTime when not null.
OSErr appendSamples(MediaRecord& media, const SampleRun& run, int64_t* decodeTime);

}  // namespace QuickTimeLayer
