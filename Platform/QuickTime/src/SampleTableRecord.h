// A sample table: a window on a media's samples; a mutable one owns the media its samples are gathered in.
#pragma once

#include "MovieRecords.h"

#include <atomic>

struct QTSampleTableRecord {
    std::atomic<long> references{1};
    Media media = nullptr;
    size_t first = 0;  // index of the table's sample 1 in the media
    size_t count = 0;
    std::unique_ptr<MediaRecord> owned;
};
