// g_lock: the one recursive lock of the process that guards the shared frame pool and every video pipeline's queues.
#pragma once

#include <Foundation/NSLock.h>

#include <mutex>

NSRecursiveLock& playerLock();

using PlayerLockHold = std::lock_guard<NSRecursiveLock>;
