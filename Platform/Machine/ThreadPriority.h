// The real-time priority a machine thread took on the real clock, for locks that lend it to their holder.
#pragma once

#include <pthread.h>

namespace Machine {

// The calling thread's own priority (0: the ordinary policy).
int threadPriority();
// Lends `priority` to `holder` for as long as it holds a lock the caller waits for; false when this process does
// not lend.
bool lendPriority(pthread_t holder, int priority);
// Takes back what was lent to the calling thread: its own policy again.
void takeBackPriority();

}  // namespace Machine
