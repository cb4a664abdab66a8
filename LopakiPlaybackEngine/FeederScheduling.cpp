// The feeders' scheduling: the time-constraint policy on the real clock, a refusal said once.
#include "FeederScheduling.h"

#include "TimeConstraintThread.h"

#include <Machine/Clock.h>

#include <atomic>
#include <cstdio>

void takeFeederScheduling()
{
    static std::atomic<bool> told{false};
    if (Machine::Clock::get().isVirtual() || askTimeConstraintPolicy() || told.exchange(true))
        return;
    std::fputs("Player engine: the system refused real-time scheduling to the video and audio feeders; they run at "
               "ordinary priority, and a loaded machine may make them late\n",
               stderr);
}
