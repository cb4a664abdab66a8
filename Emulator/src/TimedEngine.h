// A block of the box that acts at instants of the machine clock: vertical syncs, the ends of audio blocks, of
// transfers and of scaler requests.
#pragma once

#include "Machine/Clock.h"

namespace Emulator {

class TimedEngine {
public:
    virtual ~TimedEngine() = default;
    // The next instant at which the engine acts; kForever when it waits for nothing.
    virtual Machine::Time nextEvent() const = 0;
    // Acts at `at`: the instant nextEvent() gave, not later than now. The box runs the engines' events in time
    // order, so what one engine leaves in board memory is there for the next.
    virtual void runEvent(Machine::Time at) = 0;
};

}  // namespace Emulator
