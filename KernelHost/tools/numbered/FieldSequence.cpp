// The frame numbers of a recording's fields, and what they say about the frames.
#include "FieldSequence.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace NumberedMovie {

namespace {

// Sample times in a file are rounded to its time scale: a hundredth of a field is no lateness.
constexpr double kRounding = 0.01;

}  // namespace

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
    // Only neighbouring fields share a run: a number that comes back after another one starts a
    // new run, which is how report() sees it as repeated or out of order.
    if (!m_runs.empty() && m_runs.back().number == number) {
        ++m_runs.back().fields;
        return;
    }
    const size_t field = m_runs.empty() ? 0 : m_runs.back().firstField + m_runs.back().fields;
    m_runs.push_back({number, field, 1});
}

void FieldSequence::setDueFields(std::vector<double> due, int fieldsPerPicture)
{
    m_dueFields = std::move(due);
    m_fieldsPerPicture = fieldsPerPicture;
}

bool FieldSequence::framesFillWholePictures() const
{
    // Half of the due fields must be whole: 4 gives 2 and passes, 2.5 gives 1.25 and fails.
    // Without due fields the answer is true, so mixed pictures are then counted.
    return std::all_of(m_dueFields.begin(), m_dueFields.end(), [](double due) {
        return std::abs(due / 2 - std::round(due / 2)) < kRounding;
    });
}

double FieldSequence::dueFields(int64_t number) const
{
    return number >= 0 && size_t(number) < m_dueFields.size() ? m_dueFields[size_t(number)] : 2.0;
}

void FieldSequence::judgeLength(const FieldRun& run, double& balance, SequenceReport& report) const
{
    // With 2.5 fields due, runs of 3, 2, 3 and 3 fields bring the balance to 0.5, 0, 0.5 and 1. At
    // one field per picture the limit is 0.99, so the last run is reported with one extra field.
    balance += double(run.fields) - dueFields(run.number);
    if (balance > m_fieldsPerPicture - kRounding) {
        report.repeated.push_back(run);
        report.extraFields += size_t(std::lround(balance));
    } else if (balance < kRounding - m_fieldsPerPicture) {
        ++report.singleFieldFrames;
    } else {
        return;
    }
    // Only a reported run gets here; starting again from 0 keeps its surplus or shortfall from
    // being charged to the runs after it.
    balance = 0;
}

int64_t FieldSequence::distance(int64_t previous, int64_t next, int direction) const
{
    const int64_t along = (next - previous) * direction;
    // The remainder of a negative number is negative in C++, hence the second one. With a loop of
    // 100, going forward from 98 to 1 gives -97, which becomes 3.
    return m_loop > 0 ? ((along % m_loop) + m_loop) % m_loop : along;
}

int FieldSequence::directionOfMostSteps(size_t begin, size_t end) const
{
    size_t forward = 0, backward = 0;
    const FieldRun* previous = nullptr;
    for (size_t i = begin; i < end; ++i) {
        if (m_runs[i].number < 0)
            continue;
        if (previous) {
            const int64_t ahead = distance(previous->number, m_runs[i].number, 1);
            if (isAhead(ahead))
                ++forward;
            else if (ahead != 0)
                ++backward;
        }
        previous = &m_runs[i];
    }
    // A tie counts as forward, and so does a recording with a single numbered run, which has no
    // steps.
    return backward > forward ? -1 : 1;
}

void FieldSequence::compare(int64_t& furthest, const FieldRun& next, SequenceReport& report) const
{
    const int64_t ahead = distance(furthest, next.number, report.direction);
    if (ahead == 0) {  // the same frame again after fields without a number
        report.repeated.push_back(next);
        report.extraFields += next.fields;
        return;
    }
    if (!isAhead(ahead)) {
        // Shown after a later frame: not missing, but out of order.
        if (report.outOfOrder.empty())
            report.firstOutOfOrderAfter = furthest;
        report.outOfOrder.push_back(next.number);
        // Searched from the back to find the latest time the number was due, so in a looping play
        // a late frame fills the gap of its nearest pass. The furthest number stays where it is,
        // or the frames after it would be judged from too early a point.
        const auto due = std::find(report.missing.rbegin(), report.missing.rend(), next.number);
        if (due != report.missing.rend())
            report.missing.erase(std::next(due).base());
        return;
    }
    // In a loop of 100, 98 plus 3 is 101, past the end, so a new pass opens at 1 and the skipped
    // 99 and 0 are missing. Backward, a result below 0 does the same.
    const int64_t unwrapped = furthest + ahead * report.direction;
    if (m_loop > 0 && (unwrapped >= m_loop || unwrapped < 0)) {
        ++report.passes;
        report.passRanges.emplace_back(next.number, next.number);
    }
    for (int64_t skipped = 1; skipped < ahead; ++skipped) {
        const int64_t number = furthest + skipped * report.direction;
        report.missing.push_back(m_loop > 0 ? ((number % m_loop) + m_loop) % m_loop : number);
    }
    furthest = next.number;
    // There is always a last range here, since report() adds the first one before it compares any
    // run.
    report.passRanges.back().second = furthest;
}

SequenceReport FieldSequence::report() const
{
    SequenceReport report;
    report.pictures = m_pictures;
    // Where frames are due part pictures (a 3:2 cadence), pictures mixing two frames are the cadence's own.
    report.mixedPictures = framesFillWholePictures() ? m_mixed : 0;
    // Fields without a number before the first numbered one and after the last are the connector's black.
    size_t begin = 0, end = m_runs.size();
    while (begin < end && m_runs[begin].number < 0)
        ++begin;
    while (end > begin && m_runs[end - 1].number < 0)
        --end;
    if (begin == end)
        return report;
    report.first = m_runs[begin].number;
    report.soundFrom = m_runs[begin].firstField;
    report.soundTo = m_runs[end - 1].firstField + m_runs[end - 1].fields;
    report.direction = directionOfMostSteps(begin, end);
    report.passRanges.emplace_back(report.first, report.first);
    int64_t furthest = report.first;
    double balance = 0;
    for (size_t i = begin; i < end; ++i) {
        const FieldRun& run = m_runs[i];
        if (run.number < 0) {
            report.unnumberedFields += run.fields;
            continue;
        }
        // Rounded up, so an end frame due 2.5 fields is held only from its fourth field on. A held
        // run skips judgeLength and leaves the balance alone.
        const size_t due = size_t(std::ceil(dueFields(run.number)));
        const bool held = m_heldEnds && (i == begin || i == end - 1) && run.fields > due;
        if (held)
            (i == begin ? report.heldBefore : report.heldAfter) += run.fields - due;
        else
            judgeLength(run, balance, report);
        if (i != begin)
            compare(furthest, run, report);
    }
    report.last = furthest;
    if (m_heldEnds) {
        report.soundFrom += report.heldBefore;
        report.soundTo = m_runs[end - 1].firstField;
    }
    return report;
}

}  // namespace NumberedMovie
