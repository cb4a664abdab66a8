// The frame numbers an output showed, as runs of the same number.
#include <Hl40Testing/FrameRuns.h>

namespace Hl40Testing {

Runs runsOf(const std::vector<int64_t>& shown, const std::function<bool(int64_t)>& starts)
{
    Runs runs;
    for (int64_t number : shown) {
        if (runs.numbers.empty() && !starts(number))
            continue;
        if (!runs.numbers.empty() && runs.numbers.back() == number) {
            runs.lengths.back()++;
        } else {
            runs.numbers.push_back(number);
            runs.lengths.push_back(1);
        }
    }
    return runs;
}

}  // namespace Hl40Testing
