// Distributed notifications on their way to this process (not part of the platform's interface).
#pragma once

// Returns once every distributed notification the session bus routed to this process before the call has been
// queued for its observers' run loops. A notification posted by another program is in the bus's hands for a while
// that the machine's clock does not see: a program that started one to post (a test host on the virtual clock)
// calls this before it lets the machine's time move on. False when this process does not listen to the bus or the
// bus did not answer.
bool HL40SettleDistributedNotifications();
