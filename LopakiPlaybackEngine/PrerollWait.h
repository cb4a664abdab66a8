// The feeders' wait before a play starts: until the box's queue holds enough, on the feeder's preroll condition.
#pragma once

#include <Foundation/NSLock.h>

#include <cstdint>
#include <functional>

// `queued` reads the queue's level (false when the SDK fails). True once the level reaches `target` or the movie
// is `drained()` (a short movie never fills the queue); false on a failed read, a stop (`stopped()`, checked at
// each wake), or 5 s in which the level did not move.
bool waitForPreroll(NSCondition* condition, uint32_t target, const std::function<bool(uint32_t*)>& queued,
                    const std::function<bool()>& drained, const std::function<bool()>& stopped);
