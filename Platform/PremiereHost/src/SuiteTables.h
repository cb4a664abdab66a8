// What the suites' files share: the reserved positions, the result log, and the tables the basic suite hands out.
#pragma once

#include "HostLog.h"

#include <PremiereHost/PlayerInterface.h>

#include <atomic>

namespace PremiereHost {

// A position with no work: it says so in the log and to the caller.
template <const char* Suite, int Position>
int32_t reserved()
{
    logLine("%s reserved%d -> %d", Suite, Position, kPlayerHostUnimplemented);
    return kPlayerHostUnimplemented;
}

// Logs "<what> -> <result>" and returns the result.
int32_t logged(const char* what, int32_t result);

// Segment handles, nodes and property strings given out and not yet released.
extern std::atomic<int64_t> g_segmentObjects;

extern const PlayerPPixSuite kPPixSuite;
extern const PlayerImageProcessingSuite kImageSuite;
extern const PlayerScopeRenderSuite kScopeSuite;
extern const PlayerRollCrawlSuite kRollCrawlSuite;
extern const PlayerVideoSegmentSuite kSegmentSuite;

}  // namespace PremiereHost
