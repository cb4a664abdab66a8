// Reference counts of the records the C interface hands out (sample tables, visual and audio contexts): each has
// a `std::atomic<long> references{1}`.
#pragma once

namespace QuickTimeLayer {

// Adds a holder to the record, if there is one, and hands it back.
template <class Record>
Record* retainRecord(Record* record)
{
    if (record)
        record->references.fetch_add(1);
    return record;
}

// Takes a holder away; true when it was the last, so that the caller frees the record.
template <class Record>
bool releaseRecord(Record* record)
{
    return record && record->references.fetch_sub(1) == 1;
}

}  // namespace QuickTimeLayer
