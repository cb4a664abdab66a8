// The frame numbers an output showed, one a vertical sync, as runs of the same number: how long each frame stayed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Hl40Testing {

struct Runs {
    std::vector<int64_t> numbers;
    std::vector<size_t> lengths;
};

// Runs of the same number, in order, from the first number `starts` accepts on (what was shown before is left out).
Runs runsOf(const std::vector<int64_t>& shown, const std::function<bool(int64_t)>& starts);

}  // namespace Hl40Testing
