// The frame numbers a recording's fields carry, in time order, and what they say: frames missing, shown out of
// order, repeated, shown one field only, pictures that mix two frames. The numbers run forward or backward (a
// reverse play): the direction most steps take is the play's, and "later" means later in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace NumberedMovie {

// A number shown for consecutive fields.
struct FieldRun {
    int64_t number = -1;   // -1: fields that carry no number (black, damaged)
    size_t firstField = 0;
    size_t fields = 0;
};

struct SequenceReport {
    size_t pictures = 0;
    int64_t first = -1;              // the first number shown and the furthest along the play; -1 when none was
    int64_t last = -1;
    int direction = 1;               // 1: the numbers run forward; -1: backward
    std::vector<int64_t> missing;    // numbers never shown where they were due, in the order they were due
    std::vector<int64_t> outOfOrder; // numbers shown after a later one of the same pass, in the order shown
    int64_t firstOutOfOrderAfter = -1;  // the later number the first of them came after
    std::vector<std::pair<int64_t, int64_t>> passRanges;  // each pass's first and furthest number
    std::vector<FieldRun> repeated;  // frames shown for more than their two fields
    size_t extraFields = 0;          // fields beyond two of the repeated frames
    size_t singleFieldFrames = 0;    // frames shown for one field only
    size_t unnumberedFields = 0;     // fields without a number between numbered ones
    size_t mixedPictures = 0;        // pictures whose two fields carry different numbers
    size_t heldBefore = 0;           // with held ends: fields the first and last frame stayed beyond their two
    size_t heldAfter = 0;
    size_t passes = 0;               // times the numbers started again after the movie's last frame (first, backward)
    size_t soundFrom = 0;            // the fields whose sound is the movie's: from the first frame's own two
    size_t soundTo = 0;              // fields to the last frame's first (with held ends), else all

    bool lostFrames() const { return !missing.empty() || !outOfOrder.empty(); }
    bool lateFields() const { return extraFields || singleFieldFrames || unnumberedFields || mixedPictures; }
};

class FieldSequence {
public:
    // `loop`: the movie's frame count, after which numbers start again at 0 (a looping input); 0 when they never
    // do. `heldEnds`: the first and the last frame may stay on before and after the movie (an output before its
    // play starts and after it ends), which is not a repeat.
    FieldSequence(int64_t loop, bool heldEnds) : m_loop(loop), m_heldEnds(heldEnds) {}

    // The fields each frame of the movie is due in the recording, from the movie's own sample times: 2.5 for a
    // 23.976 movie shown at 59.94 fields (the 3:2 cadence), 2 for a frame of the recording's own rate, which is
    // what a frame without an entry is due. `fieldsPerPicture`: 2 where a picture is one progressive frame, so a
    // picture is the smallest step a frame can be early or late by.
    void setDueFields(std::vector<double> due, int fieldsPerPicture);

    // A picture's two fields, the earlier first; -1 for a field that carries no number.
    void addPicture(int64_t earlier, int64_t later);
    SequenceReport report() const;

private:
    void addField(int64_t number);
    // How far `next` is past `previous` counting in `direction` (looping when the movie loops); 0 for the same
    // number.
    int64_t distance(int64_t previous, int64_t next, int direction) const;
    // A step of more than half the loop is one back.
    bool isAhead(int64_t distance) const { return distance > 0 && (m_loop == 0 || distance <= m_loop / 2); }
    int directionOfMostSteps(size_t begin, size_t end) const;
    // `furthest`: the number furthest along the current pass so far.
    void compare(int64_t& furthest, const FieldRun& next, SequenceReport& report) const;
    double dueFields(int64_t number) const;
    bool framesFillWholePictures() const;
    // A run's fields against those due: `balance` carries what earlier runs showed beyond (or short of) their due,
    // so a cadence's runs of 3 and 2 fields even out, while a whole picture early or late is a fault.
    void judgeLength(const FieldRun& run, double& balance, SequenceReport& report) const;

    int64_t m_loop;
    bool m_heldEnds;
    size_t m_pictures = 0;
    size_t m_mixed = 0;
    std::vector<double> m_dueFields;
    int m_fieldsPerPicture = 1;
    std::vector<FieldRun> m_runs;
};

}  // namespace NumberedMovie
