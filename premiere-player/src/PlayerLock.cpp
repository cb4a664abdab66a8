#include "PlayerLock.h"

NSRecursiveLock& playerLock()
{
    static NSRecursiveLock* lock = new NSRecursiveLock;  // lives as long as the loaded plug-in
    return *lock;
}
