// Restricting the processors a command's codec may use (-t): the codec starts one worker per usable processor.
#pragma once

#include <cstdint>

namespace mpeg2i {

// Keeps this thread, and so the codec it creates next, on the first `threads` processors it may use.
bool LimitProcessors(uint32_t threads);

} // namespace mpeg2i
