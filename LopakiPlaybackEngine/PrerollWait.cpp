/*
 * Blocks the caller on a condition until a queue's level reaches a target, rereading the level
 * after each wake and giving up when a whole timeout passes without a change.
 */
#include "PrerollWait.h"

#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDate.h>

namespace {

constexpr double kPrerollTimeout = 5.0;

}  // namespace

bool waitForPreroll(NSCondition* condition, uint32_t target, const std::function<bool(uint32_t*)>& queued,
                    const std::function<bool()>& drained, const std::function<bool()>& stopped)
{
    uint32_t level = 0;
    if (!queued(&level))
        return false;
    condition->lock();
    bool ready = true;
    while (ready && level < target && !drained()) {
        if (stopped()) {
            ready = false;
            break;
        }
        const uint32_t before = level;
        NSAutoreleasePool pool;
        const bool signalled = condition->waitUntilDate(NSDate::dateWithTimeIntervalSinceNow(kPrerollTimeout));
        // A wait that timed out still goes on if the level moved meanwhile, say from 2 to 3.
        ready = queued(&level) && (signalled || level != before);
    }
    condition->unlock();
    return ready;
}
