// The playing modes the engine, the feeders and the readers share.
#pragma once

#include <cstdint>

enum PlayingMode : int32_t { kStopped = 0, kPlaying = 1, kPlayingInToOut = 2, kScrubbing = 3 };
