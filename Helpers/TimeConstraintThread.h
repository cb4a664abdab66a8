// The platform's time-constraint policy for a thread that works once a frame period: the playback SDK's
// notification thread and the player's feeders.
#pragma once

// Asks it for the calling thread: a share of each period of the bus-frequency clock, as the system's real-time
// scheduling gives where it grants it. False when refused (the thread keeps its policy).
bool askTimeConstraintPolicy();
