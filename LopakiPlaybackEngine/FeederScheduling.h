// The feeders' scheduling: each wakes once a frame period to hand the box its next frame or audio block, and a
// wake-up late behind other work costs fields at the box.
#pragma once

// Called by a feeder's thread as it starts: on the real clock, the time-constraint policy (the system's real-time
// scheduling where it grants it, above the readers' priorities); a refusal is said once on standard error. On the
// virtual clock the thread keeps its priority, as every thread of the platform does there.
void takeFeederScheduling();
