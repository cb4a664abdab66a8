// The video input driver's messages to its interested parties, apart from its records so that a program that has
// QuickTime's own Rect can include them.
#pragma once

#include <stdint.h>

// Sent whenever selector 0 has something new to give (a frame landed in the ring, or a dropped-frame marker is
// pending), so that a client can wait for it rather than poll.
constexpr uint32_t kVideoInputFrameReadyMessage = 0xE3FF8670;
