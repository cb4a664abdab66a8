// The frame numbers of a recording's fields, and what they say about the frames.
#include "FieldSequence.h"

namespace NumberedMovie {

void FieldSequence::addPicture(int64_t earlier, int64_t later)
{
    ++m_pictures;
    if (earlier != later)
        ++m_mixed;
    addField(earlier);
    addField(later);
}

void FieldSequence::addField(int64_t number)
{
    if (!m_runs.empty() && m_runs.back().number == number) {
        ++m_runs.back().fields;
        return;
    }
    const size_t field = m_runs.empty() ? 0 : m_runs.back().firstField + m_runs.back().fields;
    m_runs.push_back({number, field, 1});
}

int64_t FieldSequence::distance(int64_t previous, int64_t next) const
{
    const int64_t forward = next - previous;
    return m_loop > 0 ? ((forward % m_loop) + m_loop) % m_loop : forward;
}

void FieldSequence::compare(const FieldRun& previous, const FieldRun& next, SequenceReport& report) const
{
    const int64_t ahead = distance(previous.number, next.number);
    if (ahead == 0) {  // the same frame again after fields without a number
        report.repeated.push_back(next);
        report.extraFields += next.fields;
    } else if (ahead < 0 || (m_loop > 0 && ahead > m_loop / 2)) {
        report.outOfOrder.emplace_back(previous.number, next.number);
    } else {
        if (m_loop > 0 && previous.number + ahead >= m_loop)
            ++report.passes;
        for (int64_t skipped = 1; skipped < ahead; ++skipped)
            report.missing.push_back(m_loop > 0 ? (previous.number + skipped) % m_loop : previous.number + skipped);
    }
}

SequenceReport FieldSequence::report() const
{
    SequenceReport report;
    report.pictures = m_pictures;
    report.mixedPictures = m_mixed;
    // Fields without a number before the first numbered one and after the last are the connector's black.
    size_t begin = 0, end = m_runs.size();
    while (begin < end && m_runs[begin].number < 0)
        ++begin;
    while (end > begin && m_runs[end - 1].number < 0)
        --end;
    if (begin == end)
        return report;
    report.first = m_runs[begin].number;
    report.last = m_runs[end - 1].number;
    report.soundFrom = m_runs[begin].firstField;
    report.soundTo = m_runs[end - 1].firstField + m_runs[end - 1].fields;
    const FieldRun* previous = nullptr;
    for (size_t i = begin; i < end; ++i) {
        const FieldRun& run = m_runs[i];
        if (run.number < 0) {
            report.unnumberedFields += run.fields;
            continue;
        }
        const bool held = m_heldEnds && (i == begin || i == end - 1) && run.fields > 2;
        if (held)
            (i == begin ? report.heldBefore : report.heldAfter) += run.fields - 2;
        else if (run.fields > 2)
            report.repeated.push_back(run), report.extraFields += run.fields - 2;
        else if (run.fields == 1)
            ++report.singleFieldFrames;
        if (previous)
            compare(*previous, run, report);
        previous = &run;
    }
    if (m_heldEnds) {
        report.soundFrom += report.heldBefore;
        report.soundTo = m_runs[end - 1].firstField;
    }
    return report;
}

}  // namespace NumberedMovie
