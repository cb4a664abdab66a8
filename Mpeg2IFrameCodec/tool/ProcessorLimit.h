// Restricting the processors a command's codec may use (-t): the codec starts one worker per usable processor.
#pragma once

#include "Mpeg2iCommand.h"

#include <cstdint>

namespace mpeg2i {

// Keeps this thread, and so the codec it creates next, on the first `threads` processors it may use.
bool LimitProcessors(uint32_t threads);

// Applies a command's -t option when it is given; false for a count out of range or one that cannot be applied.
bool ApplyThreadOption(const Arguments& arguments);

} // namespace mpeg2i
